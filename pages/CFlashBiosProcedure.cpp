#include "pages/CFlashBios.h"

// replaced by the flashing procedure
ui::LRESULT CFlashBios::OnStartFlash(ui::WPARAM /*wParam*/, ui::LPARAM /*lParam*/) { return 0; }
