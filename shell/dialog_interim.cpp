// Interim stand-ins for the settings dialog, the preview capture and the About box, until the
// window layer and the dialog are built. The pending dialog acts as an immediate Apply of the
// current values, no preview area is chosen, and the About box is not shown.
#include "shell/runtime.h"

int16_t RunParametersDialog() {
    StoreParams(0);  // Apply with the values loaded by the prepare hook
    return 0;
}

int32_t RunAboutDialog(WindowHandle /*owner*/) { return 1; }

bool ChoosePreviewArea() { return false; }
void BeginPreviewCapture() {}
void CapturePreviewRow() {}
void EndPreviewCapture() {}
