#include "pages/CInstructions.h"

#include "res/Resources.h"

CInstructions::CInstructions() : CPropertyPage(res::IDD_INSTRUCTIONS) {}
