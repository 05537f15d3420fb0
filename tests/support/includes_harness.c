/* Built as a plug-in is built, this must fail: the harness is not a plug-in's to include. */
#include "mexhost.h"
