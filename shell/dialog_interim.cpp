// Interim stand-ins for the settings dialog and the About box, until the window layer and the
// dialog are built. The pending dialog acts as an immediate Apply of the current values (after the
// preview area was captured), and the About box is not shown.
#include "shell/runtime.h"

int16_t RunParametersDialog() {
    StoreParams(0);  // Apply with the values loaded by the prepare hook
    return 0;
}

int32_t RunAboutDialog(WindowHandle /*owner*/) { return 1; }

// No drawing context is opened while the dialog applies at once.
void ClosePreviewDrawing() {}
