// The program's one static object of its own: the application.
#include "app/ConfigApp.h"

vanto::CConfigApp theApp;
