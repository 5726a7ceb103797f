/*
 * Routes system commands to CRecordingDlg's recording handler, other messages to CConfigDlg's map.
 */
#include "DialogFixture.h"

namespace vanto::test {

BEGIN_MESSAGE_MAP(CRecordingDlg, CConfigDlg)
ON_WM_SYSCOMMAND()
END_MESSAGE_MAP()

}  // namespace vanto::test
