; The Windows installer of velkor-flash. Built by the Windows build's
; `installer` target (CMakeLists.txt beside this file), which passes:
;   VERSION   the program's version
;   EXE       the cross-built velkor-flash.exe, stripped
;   DEBUG     its debug information (velkor-flash.exe.debug), installed beside it
;   README    the README to install beside it, with Windows line ends
;   OUT_FILE  where the installer goes
; Silent install: setup.exe /S [/D=folder]; silent removal: Uninstall.exe /S.
Unicode true
; A 64-bit stub: the default 32-bit one does not start where only 64-bit
; programs run, and the program it installs is 64-bit anyway.
Target amd64-unicode
SetCompressor /SOLID lzma

!define PRODUCT "velkor-flash"
!define UNINST_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\${PRODUCT}"

Name "${PRODUCT} ${VERSION}"
OutFile "${OUT_FILE}"
InstallDir "$PROGRAMFILES64\${PRODUCT}"
InstallDirRegKey HKLM "${UNINST_KEY}" "InstallLocation"
RequestExecutionLevel admin
ShowInstDetails show
ShowUninstDetails show

Page directory
Page instfiles
UninstPage uninstConfirm
UninstPage instfiles

Section "${PRODUCT}"
    SetRegView 64
    ; The shortcuts are for everyone on the computer, as the program is.
    SetShellVarContext all
    SetOutPath "$INSTDIR"
    File "/oname=velkor-flash.exe" "${EXE}"
    File "/oname=velkor-flash.exe.debug" "${DEBUG}"
    File "/oname=README.txt" "${README}"
    WriteUninstaller "$INSTDIR\Uninstall.exe"

    ; The shortcuts open the wizard's window.
    CreateDirectory "$SMPROGRAMS\${PRODUCT}"
    CreateShortcut "$SMPROGRAMS\${PRODUCT}\VELKOR Flash Bios Wizard.lnk" "$INSTDIR\velkor-flash.exe" \
        "" "$INSTDIR\velkor-flash.exe" 0 SW_SHOWNORMAL "" "Replace the firmware of a VELKOR TNC"
    CreateShortcut "$SMPROGRAMS\${PRODUCT}\README.lnk" "$INSTDIR\README.txt"
    CreateShortcut "$SMPROGRAMS\${PRODUCT}\Uninstall ${PRODUCT}.lnk" "$INSTDIR\Uninstall.exe"
    CreateShortcut "$DESKTOP\VELKOR Flash Bios Wizard.lnk" "$INSTDIR\velkor-flash.exe" \
        "" "$INSTDIR\velkor-flash.exe" 0 SW_SHOWNORMAL "" "Replace the firmware of a VELKOR TNC"

    ; The entry of Apps & features / Programs and Features.
    WriteRegStr HKLM "${UNINST_KEY}" "DisplayName" "${PRODUCT}"
    WriteRegStr HKLM "${UNINST_KEY}" "DisplayVersion" "${VERSION}"
    WriteRegStr HKLM "${UNINST_KEY}" "Publisher" "velkor-flash developers"
    WriteRegStr HKLM "${UNINST_KEY}" "InstallLocation" "$INSTDIR"
    WriteRegStr HKLM "${UNINST_KEY}" "DisplayIcon" "$INSTDIR\velkor-flash.exe"
    WriteRegStr HKLM "${UNINST_KEY}" "UninstallString" '"$INSTDIR\Uninstall.exe"'
    WriteRegStr HKLM "${UNINST_KEY}" "QuietUninstallString" '"$INSTDIR\Uninstall.exe" /S'
    WriteRegDWORD HKLM "${UNINST_KEY}" "NoModify" 1
    WriteRegDWORD HKLM "${UNINST_KEY}" "NoRepair" 1
SectionEnd

Section "Uninstall"
    SetRegView 64
    SetShellVarContext all
    Delete "$INSTDIR\velkor-flash.exe"
    Delete "$INSTDIR\velkor-flash.exe.debug"
    Delete "$INSTDIR\README.txt"
    Delete "$INSTDIR\Uninstall.exe"
    RMDir "$INSTDIR"
    Delete "$SMPROGRAMS\${PRODUCT}\VELKOR Flash Bios Wizard.lnk"
    Delete "$SMPROGRAMS\${PRODUCT}\README.lnk"
    Delete "$SMPROGRAMS\${PRODUCT}\Uninstall ${PRODUCT}.lnk"
    Delete "$DESKTOP\VELKOR Flash Bios Wizard.lnk"
    RMDir "$SMPROGRAMS\${PRODUCT}"
    DeleteRegKey HKLM "${UNINST_KEY}"
SectionEnd
