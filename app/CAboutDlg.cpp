/*
 * Only binds the dialog to its template; CDialog supplies the behaviour.
 */
#include "app/CAboutDlg.h"

#include "res/Resources.h"

CAboutDlg::CAboutDlg() : CDialog(res::IDD_ABOUTBOX) {}
