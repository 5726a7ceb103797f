// The benchmarks' stopwatch, outside the program it times: it starts the program, watches the X
// display for its window titled TITLE to become viewable (woken by the MapNotify events of the
// display, not by polling), then does one thing to it and waits for the process to end. It
// prints one line of times in milliseconds since the start, and the process's peak resident
// memory:
//   map_ms=... press_ms=... unmap_ms=... exit_ms=... status=... maxrss_kb=... presses=...
// (press_ms and unmap_ms are "-" when nothing was pressed or the window was never seen to go).
//   vanto_window_watch [--title TITLE] [--then close|ok|cancel|term|none] [--cpu N]
//                      [--timeout SECONDS] PROGRAM [ARGS...]
// close sends the window manager's close request (WM_DELETE_WINDOW); ok and cancel give the
// window the input focus and press Return or Escape through XTEST, as a player's keyboard would;
// term sends SIGTERM. --cpu pins the program (and whatever it starts, such as a wineserver) to
// one CPU. Works the same for a Qt program and for a program under Wine.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/keysym.h>
#include <dlfcn.h>
#include <poll.h>
#include <sched.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

namespace {

using Clock = std::chrono::steady_clock;

struct DisplayCloser {
  void operator()(Display* d) const { XCloseDisplay(d); }
};

class Fd {
 public:
  explicit Fd(int fd) : fd_(fd) {}
  ~Fd() {
    if (fd_ >= 0) close(fd_);
  }
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  int get() const { return fd_; }

 private:
  int fd_;
};

int IgnoreErrors(Display*, XErrorEvent*) { return 0; }  // windows vanish while we look

bool TitleIs(Display* d, Window w, const char* title) {
  Atom type = 0;
  int format = 0;
  unsigned long count = 0, after = 0;
  unsigned char* data = nullptr;
  const Atom netName = XInternAtom(d, "_NET_WM_NAME", False);
  const Atom utf8 = XInternAtom(d, "UTF8_STRING", False);
  if (XGetWindowProperty(d, w, netName, 0, 1024, False, utf8, &type, &format, &count, &after,
                         &data) == Success &&
      data != nullptr) {
    const bool equal = std::strcmp(reinterpret_cast<char*>(data), title) == 0;
    XFree(data);
    return equal;
  }
  XTextProperty prop{};
  bool equal = false;
  if (XGetWMName(d, w, &prop) && prop.value != nullptr) {
    equal = std::strcmp(reinterpret_cast<char*>(prop.value), title) == 0;
    XFree(prop.value);
  }
  return equal;
}

// A viewable window with that title below w (a window manager's frame holds the program's own
// window a level or two down), or None.
Window FindViewable(Display* d, Window w, const char* title, int depth = 0) {
  if (depth > 4) return None;
  Window root = 0, parent = 0;
  Window* children = nullptr;
  unsigned int n = 0;
  if (!XQueryTree(d, w, &root, &parent, &children, &n)) return None;
  Window found = None;
  for (unsigned int i = n; i-- > 0 && found == None;) {  // topmost first
    XWindowAttributes attrs{};
    if (!XGetWindowAttributes(d, children[i], &attrs) || attrs.map_state != IsViewable) continue;
    found = TitleIs(d, children[i], title) ? children[i]
                                           : FindViewable(d, children[i], title, depth + 1);
  }
  if (children != nullptr) XFree(children);
  return found;
}

double Ms(Clock::time_point from, Clock::time_point to) {
  return std::chrono::duration<double, std::milli>(to - from).count();
}

void SendClose(Display* d, Window w) {
  XEvent ev{};
  ev.xclient.type = ClientMessage;
  ev.xclient.window = w;
  ev.xclient.message_type = XInternAtom(d, "WM_PROTOCOLS", False);
  ev.xclient.format = 32;
  ev.xclient.data.l[0] = static_cast<long>(XInternAtom(d, "WM_DELETE_WINDOW", False));
  ev.xclient.data.l[1] = CurrentTime;
  XSendEvent(d, w, False, NoEventMask, &ev);
  XFlush(d);
}

// XTEST's key events, from libXtst's runtime library (what xdotool uses too), so that building
// the stopwatch needs no development package beyond Xlib's.
using FakeKeyEvent = int (*)(Display*, unsigned int, Bool, unsigned long);

FakeKeyEvent LoadFakeKeyEvent() {
  void* library = dlopen("libXtst.so.6", RTLD_NOW | RTLD_LOCAL);
  if (library == nullptr) return nullptr;
  return reinterpret_cast<FakeKeyEvent>(dlsym(library, "XTestFakeKeyEvent"));
}

void PressKey(Display* d, FakeKeyEvent fake, Window w, KeySym key) {
  XSetInputFocus(d, w, RevertToPointerRoot, CurrentTime);
  const KeyCode code = XKeysymToKeycode(d, key);
  fake(d, code, True, CurrentTime);
  fake(d, code, False, CurrentTime);
  XFlush(d);
}

struct Options {
  const char* title = "TALVERIN Config";
  std::string then = "close";
  int cpu = -1;
  int timeoutSeconds = 120;
  char** command = nullptr;
};

bool ParseOptions(int argc, char** argv, Options& options) {
  int i = 1;
  for (; i + 1 < argc && std::strncmp(argv[i], "--", 2) == 0; i += 2) {
    const std::string name = argv[i];
    if (name == "--title") {
      options.title = argv[i + 1];
    } else if (name == "--then") {
      options.then = argv[i + 1];
    } else if (name == "--cpu") {
      options.cpu = std::atoi(argv[i + 1]);
    } else if (name == "--timeout") {
      options.timeoutSeconds = std::atoi(argv[i + 1]);
    } else {
      return false;
    }
  }
  if (i >= argc) return false;
  options.command = argv + i;
  const std::string& t = options.then;
  return t == "close" || t == "ok" || t == "cancel" || t == "term" || t == "none";
}

pid_t Start(const Options& options) {
  const pid_t pid = fork();
  if (pid != 0) return pid;
  if (options.cpu >= 0) {
    cpu_set_t set;
    CPU_ZERO(&set);
    CPU_SET(options.cpu, &set);
    if (sched_setaffinity(0, sizeof set, &set) != 0) _exit(126);
  }
  execvp(options.command[0], options.command);
  _exit(127);
}

}  // namespace

int main(int argc, char** argv) {
  Options options;
  if (!ParseOptions(argc, argv, options)) {
    std::fprintf(stderr,
                 "usage: %s [--title TITLE] [--then close|ok|cancel|term|none] [--cpu N] "
                 "[--timeout SECONDS] PROGRAM [ARGS...]\n",
                 argv[0]);
    return 2;
  }
  std::unique_ptr<Display, DisplayCloser> owner(XOpenDisplay(nullptr));
  Display* const d = owner.get();
  if (d == nullptr) {
    std::fprintf(stderr, "no X display\n");
    return 2;
  }
  FakeKeyEvent fake = nullptr;
  if (options.then == "ok" || options.then == "cancel") {
    int opcode = 0, event = 0, error = 0;
    if (!XQueryExtension(d, "XTEST", &opcode, &event, &error)) {
      std::fprintf(stderr, "the X server has no XTEST\n");
      return 2;
    }
    fake = LoadFakeKeyEvent();
    if (fake == nullptr) {
      std::fprintf(stderr, "libXtst.so.6 is missing (libxtst6)\n");
      return 2;
    }
  }
  XSetErrorHandler(IgnoreErrors);
  const Window root = DefaultRootWindow(d);
  // Every top-level window made from now on reports its maps (through its parent, the root, or
  // a frame) and its title changes.
  XSelectInput(d, root, SubstructureNotifyMask);
  XSync(d, False);

  const Clock::time_point start = Clock::now();
  const pid_t pid = Start(options);
  if (pid < 0) {
    std::perror("fork");
    return 2;
  }
  const Fd pidFd(static_cast<int>(syscall(SYS_pidfd_open, pid, 0)));
  if (pidFd.get() < 0) {
    std::perror("pidfd_open");
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
    return 2;
  }
  const Clock::time_point deadline = start + std::chrono::seconds(options.timeoutSeconds);

  Window window = None;
  double mapMs = -1, pressMs = -1, unmapMs = -1;
  int presses = 0;
  bool exited = false;
  int status = 0;
  rusage usage{};
  bool check = true;
  Clock::time_point lastCheck = start;
  while (!exited) {
    const Clock::time_point now = Clock::now();
    if (now > deadline) break;
    // A last look now and then, in case a map happened where no event of ours reports it.
    if (window == None && (check || now - lastCheck > std::chrono::milliseconds(20))) {
      window = FindViewable(d, root, options.title);
      lastCheck = now;
      check = false;
      if (window != None) {
        const Clock::time_point seen = Clock::now();
        mapMs = Ms(start, seen);
        XSelectInput(d, window, StructureNotifyMask);
        if (options.then == "close") {
          SendClose(d, window);
        } else if (options.then == "ok" || options.then == "cancel") {
          PressKey(d, fake, window, options.then == "ok" ? XK_Return : XK_Escape);
          ++presses;
          pressMs = Ms(start, Clock::now());
        } else if (options.then == "term") {
          kill(pid, SIGTERM);
        }
        if (pressMs < 0 && options.then != "none") pressMs = Ms(start, seen);
      }
    }
    // A key press that the program did not take (it still had no focus) is pressed again.
    if (window != None && unmapMs < 0 && presses == 1 && Ms(start, now) - pressMs > 10000.0) {
      PressKey(d, fake, window, options.then == "ok" ? XK_Return : XK_Escape);
      ++presses;
      pressMs = Ms(start, Clock::now());
    }
    pollfd fds[2] = {{ConnectionNumber(d), POLLIN, 0}, {pidFd.get(), POLLIN, 0}};
    if (XPending(d) == 0) poll(fds, 2, window == None ? 20 : 100);
    while (XPending(d) > 0) {
      XEvent ev{};
      XNextEvent(d, &ev);
      switch (ev.type) {
        case CreateNotify:
          XSelectInput(d, ev.xcreatewindow.window,
                       SubstructureNotifyMask | StructureNotifyMask | PropertyChangeMask);
          break;
        case MapNotify:
        case ReparentNotify:
        case PropertyNotify:
          check = true;
          break;
        case UnmapNotify:
          if (window != None && ev.xunmap.window == window && unmapMs < 0) {
            unmapMs = Ms(start, Clock::now());
          }
          break;
        case DestroyNotify:
          if (window != None && ev.xdestroywindow.window == window && unmapMs < 0) {
            unmapMs = Ms(start, Clock::now());
          }
          break;
        default:
          break;
      }
    }
    if (wait4(pid, &status, WNOHANG, &usage) == pid) exited = true;
  }
  const double exitMs = Ms(start, Clock::now());
  if (!exited) {
    kill(pid, SIGKILL);
    wait4(pid, &status, 0, &usage);
    std::fprintf(stderr, "%s\n",
                 window == None ? "no window showed in time" : "the program did not end in time");
    return 4;
  }
  if (window == None) {
    std::fprintf(stderr, "the program ended (status %d) before its window showed\n", status);
    return 3;
  }
  const auto field = [](double ms) {
    char text[32];
    if (ms < 0) return std::string("-");
    std::snprintf(text, sizeof text, "%.2f", ms);
    return std::string(text);
  };
  const int code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  std::printf("map_ms=%s press_ms=%s unmap_ms=%s exit_ms=%s status=%d maxrss_kb=%ld presses=%d\n",
              field(mapMs).c_str(), field(pressMs).c_str(), field(unmapMs).c_str(),
              field(exitMs).c_str(), code, usage.ru_maxrss, presses);
  return 0;
}
