; The Windows installer of velkor-flash. Built by the Windows build's
; `installer` target (CMakeLists.txt beside this file), which passes:
;   VERSION   the program's version
;   EXE       the cross-built velkor-flash.exe (the window program), stripped
;   COM       velkor-flash.com (the same program for the console), stripped
;   ICON      the program's icon, for the installer and the uninstaller
;   README    the Windows README, with Windows line ends
;   OUT_FILE  where the installer goes
; The debug information is not installed: the same target packs it into a
; download of its own beside the installer.
;
; Pages as other programs' installers have them: for everyone on the computer
; or for the user alone (MultiUser), the folder, the files, and a finish page
; that can start the program. Silent install: setup.exe /S [/AllUsers or
; /CurrentUser] [/D=folder]; silent removal: Uninstall.exe /S (the entry in
; Apps & features passes the mode it was installed in).
Unicode true
; A 64-bit stub: the default 32-bit one does not start where only 64-bit
; programs run, and the program it installs is 64-bit anyway.
Target amd64-unicode
SetCompressor /SOLID lzma

!define PRODUCT "velkor-flash"
!define SHORTCUT "VELKOR Flash Bios Wizard"
!define UNINST_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\${PRODUCT}"

; For all users when the user may install so (the default), else, or when
; chosen, for the user alone in their own programs folder; an install done
; before is found in the mode and folder it was done in.
!define MULTIUSER_EXECUTIONLEVEL Highest
!define MULTIUSER_MUI
!define MULTIUSER_INSTALLMODE_COMMANDLINE
!define MULTIUSER_USE_PROGRAMFILES64
!define MULTIUSER_INSTALLMODE_INSTDIR "${PRODUCT}"
!define MULTIUSER_INSTALLMODE_INSTDIR_REGISTRY_KEY "${UNINST_KEY}"
!define MULTIUSER_INSTALLMODE_INSTDIR_REGISTRY_VALUENAME "InstallLocation"
!define MULTIUSER_INSTALLMODE_DEFAULT_REGISTRY_KEY "${UNINST_KEY}"
!define MULTIUSER_INSTALLMODE_DEFAULT_REGISTRY_VALUENAME "InstallLocation"
!include MultiUser.nsh
!include MUI2.nsh
!include FileFunc.nsh

Name "${PRODUCT} ${VERSION}"
OutFile "${OUT_FILE}"
ShowInstDetails show
ShowUninstDetails show
BrandingText "${PRODUCT} ${VERSION}"

!define MUI_ICON "${ICON}"
!define MUI_UNICON "${ICON}"
!define MUI_ABORTWARNING

!insertmacro MULTIUSER_PAGE_INSTALLMODE
!insertmacro MUI_PAGE_DIRECTORY
!insertmacro MUI_PAGE_INSTFILES
!define MUI_FINISHPAGE_RUN "$INSTDIR\velkor-flash.exe"
!define MUI_FINISHPAGE_RUN_TEXT "Start velkor-flash"
!insertmacro MUI_PAGE_FINISH

!insertmacro MUI_UNPAGE_CONFIRM
!insertmacro MUI_UNPAGE_INSTFILES

!insertmacro MUI_LANGUAGE "English"

VIProductVersion "${VERSION}.0"
VIAddVersionKey "ProductName" "${PRODUCT}"
VIAddVersionKey "FileDescription" "${PRODUCT} ${VERSION} setup"
VIAddVersionKey "FileVersion" "${VERSION}"
VIAddVersionKey "ProductVersion" "${VERSION}"
VIAddVersionKey "CompanyName" "velkor-flash developers"
VIAddVersionKey "LegalCopyright" "Copyright (C) 2026 velkor-flash developers"

Function .onInit
    SetRegView 64
    !insertmacro MULTIUSER_INIT
FunctionEnd

Function un.onInit
    SetRegView 64
    !insertmacro MULTIUSER_UNINIT
FunctionEnd

Section "${PRODUCT}"
    SetRegView 64
    SetOutPath "$INSTDIR"
    File "/oname=velkor-flash.exe" "${EXE}"
    File "/oname=velkor-flash.com" "${COM}"
    File "/oname=README.txt" "${README}"
    ; Installers before this one put the debug information beside the
    ; program, and a folder of shortcuts in the Start menu.
    Delete "$INSTDIR\velkor-flash.exe.debug"
    Delete "$SMPROGRAMS\${PRODUCT}\${SHORTCUT}.lnk"
    Delete "$SMPROGRAMS\${PRODUCT}\README.lnk"
    Delete "$SMPROGRAMS\${PRODUCT}\Uninstall ${PRODUCT}.lnk"
    RMDir "$SMPROGRAMS\${PRODUCT}"
    WriteUninstaller "$INSTDIR\Uninstall.exe"

    ; One shortcut in the Start menu, one on the desktop: both open the
    ; wizard's window.
    CreateShortcut "$SMPROGRAMS\${SHORTCUT}.lnk" "$INSTDIR\velkor-flash.exe" \
        "" "$INSTDIR\velkor-flash.exe" 0 SW_SHOWNORMAL "" "Replace the firmware of a VELKOR TNC"
    CreateShortcut "$DESKTOP\${SHORTCUT}.lnk" "$INSTDIR\velkor-flash.exe" \
        "" "$INSTDIR\velkor-flash.exe" 0 SW_SHOWNORMAL "" "Replace the firmware of a VELKOR TNC"

    ; The entry of Apps & features / Programs and Features, for all users
    ; or for this one (SHCTX follows the mode).
    WriteRegStr SHCTX "${UNINST_KEY}" "DisplayName" "${PRODUCT}"
    WriteRegStr SHCTX "${UNINST_KEY}" "DisplayVersion" "${VERSION}"
    WriteRegStr SHCTX "${UNINST_KEY}" "Publisher" "velkor-flash developers"
    WriteRegStr SHCTX "${UNINST_KEY}" "InstallLocation" "$INSTDIR"
    WriteRegStr SHCTX "${UNINST_KEY}" "DisplayIcon" "$INSTDIR\velkor-flash.exe"
    WriteRegStr SHCTX "${UNINST_KEY}" "UninstallString" \
        '"$INSTDIR\Uninstall.exe" /$MultiUser.InstallMode'
    WriteRegStr SHCTX "${UNINST_KEY}" "QuietUninstallString" \
        '"$INSTDIR\Uninstall.exe" /$MultiUser.InstallMode /S'
    WriteRegDWORD SHCTX "${UNINST_KEY}" "NoModify" 1
    WriteRegDWORD SHCTX "${UNINST_KEY}" "NoRepair" 1
    ; The size Apps & features shows, in KiB.
    ${GetSize} "$INSTDIR" "/S=0K" $0 $1 $2
    WriteRegDWORD SHCTX "${UNINST_KEY}" "EstimatedSize" $0
SectionEnd

Section "Uninstall"
    SetRegView 64
    Delete "$INSTDIR\velkor-flash.exe"
    Delete "$INSTDIR\velkor-flash.com"
    Delete "$INSTDIR\README.txt"
    Delete "$INSTDIR\Uninstall.exe"
    RMDir "$INSTDIR"
    Delete "$SMPROGRAMS\${SHORTCUT}.lnk"
    Delete "$DESKTOP\${SHORTCUT}.lnk"
    DeleteRegKey SHCTX "${UNINST_KEY}"
SectionEnd
