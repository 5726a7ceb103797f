/* Asks the window manager to maximise a window, as a pager or a task bar asks it: the EWMH
 * _NET_WM_STATE message to the root window (add, both maximised states, from a pager).
 *   vanto_wm_request WINDOW-ID
 * Exits 0 once the request is sent, 1 when the display or the atoms are not there. */
#include <stdint.h>
#include <stdlib.h>
#include <string.h>
#include <xcb/xcb.h>

static xcb_atom_t atom(xcb_connection_t* connection, const char* name) {
  xcb_intern_atom_reply_t* reply = xcb_intern_atom_reply(
      connection, xcb_intern_atom(connection, 0, (uint16_t)strlen(name), name), NULL);
  xcb_atom_t value = reply != NULL ? reply->atom : XCB_ATOM_NONE;
  free(reply);
  return value;
}

int main(int argc, char** argv) {
  if (argc != 2) return 2;
  xcb_connection_t* connection = xcb_connect(NULL, NULL);
  if (xcb_connection_has_error(connection)) {
    xcb_disconnect(connection);
    return 1;
  }
  const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(connection)).data->root;
  const xcb_atom_t state = atom(connection, "_NET_WM_STATE");
  const xcb_atom_t vert = atom(connection, "_NET_WM_STATE_MAXIMIZED_VERT");
  const xcb_atom_t horz = atom(connection, "_NET_WM_STATE_MAXIMIZED_HORZ");
  int status = 1;
  if (state != XCB_ATOM_NONE && vert != XCB_ATOM_NONE && horz != XCB_ATOM_NONE) {
    xcb_client_message_event_t event;
    memset(&event, 0, sizeof event);
    event.response_type = XCB_CLIENT_MESSAGE;
    event.format = 32;
    event.window = (xcb_window_t)strtoul(argv[1], NULL, 0);
    event.type = state;
    event.data.data32[0] = 1; /* add */
    event.data.data32[1] = vert;
    event.data.data32[2] = horz;
    event.data.data32[3] = 2; /* from a pager, which window managers obey */
    /* Checked: the reply tells that the server took it before the connection closes. */
    xcb_generic_error_t* error =
        xcb_request_check(connection, xcb_send_event_checked(connection, 0, root,
                                                             XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT |
                                                                 XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
                                                             (const char*)&event));
    status = error == NULL ? 0 : 1;
    free(error);
  }
  xcb_disconnect(connection);
  return status;
}
