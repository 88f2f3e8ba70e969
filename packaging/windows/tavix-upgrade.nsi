# SPDX-License-Identifier: MIT
# The Windows installer: the utility, its demo and the command line in
# Program Files, for every user of the machine, with Start-menu shortcuts and
# an uninstaller listed in the system's installed programs.
#   makensis -DVERSION=X.Y.Z -DSTAGE=DIR -DICON=ICON.ico -DOUTFILE=SETUP.exe tavix-upgrade.nsi
# VERSION is the project's (scripts/package-windows reads it from the top
# CMakeLists.txt). STAGE holds the files to install: the three programs,
# their catalogs (locale/), README.txt (for the users of Windows) and
# LICENSE.txt. "/S" installs and uninstalls silently; "/D=DIR" (last on the
# command line) installs elsewhere.
Unicode true
Target amd64-unicode
ManifestDPIAware true
ManifestSupportedOS all
RequestExecutionLevel admin
SetCompressor /SOLID lzma

!define PRODUCT "Tavix Firmware Upgrade Utility"
!define PUBLISHER "Tavix"
!define UNINSTALL_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\TavixFirmwareUpgrade"
!define MENU_FOLDER "$SMPROGRAMS\${PRODUCT}"

Name "${PRODUCT}"
OutFile "${OUTFILE}"
InstallDir "$PROGRAMFILES64\Tavix\Firmware Upgrade Utility"
InstallDirRegKey HKLM "${UNINSTALL_KEY}" "InstallLocation"
VIProductVersion "${VERSION}.0"
VIAddVersionKey /LANG=1033 "ProductName" "${PRODUCT}"
VIAddVersionKey /LANG=1033 "CompanyName" "${PUBLISHER}"
VIAddVersionKey /LANG=1033 "FileDescription" "${PRODUCT} Setup"
VIAddVersionKey /LANG=1033 "FileVersion" "${VERSION}"
VIAddVersionKey /LANG=1033 "ProductVersion" "${VERSION}"
VIAddVersionKey /LANG=1033 "LegalCopyright" "MIT licence"

!include "MUI2.nsh"
!include "FileFunc.nsh"

!define MUI_ICON "${ICON}"
!define MUI_UNICON "${ICON}"
# No "start it now" box on the last page: it would start the utility with
# the installer's administrator rights.
!insertmacro MUI_PAGE_LICENSE "${STAGE}/LICENSE.txt"
!insertmacro MUI_PAGE_DIRECTORY
!insertmacro MUI_PAGE_INSTFILES
!insertmacro MUI_PAGE_FINISH
!insertmacro MUI_UNPAGE_CONFIRM
!insertmacro MUI_UNPAGE_INSTFILES
!insertmacro MUI_LANGUAGE "English"

# Per-machine: shortcuts for every user. A 64-bit installer reads and
# writes the 64-bit registry and Program Files by itself.
Function .onInit
  SetShellVarContext all
FunctionEnd

Function un.onInit
  SetShellVarContext all
FunctionEnd

Section "Install"
  SetOutPath "$INSTDIR"
  File "${STAGE}/tavix-upgrade.exe"
  File "${STAGE}/tavix-upgrade-demo.exe"
  File "${STAGE}/tavix-upgrade-cli.exe"
  File "${STAGE}/README.txt"
  File "${STAGE}/LICENSE.txt"
  # The catalogs beside the programs, where they look for them.
  SetOutPath "$INSTDIR\locale"
  File /r "${STAGE}/locale/*"
  SetOutPath "$INSTDIR"
  WriteUninstaller "$INSTDIR\Uninstall.exe"

  CreateDirectory "${MENU_FOLDER}"
  # A shortcut starts its program in $OUTDIR. The utility picks up the one
  # "*Target Software*.bin" of the folder it starts in, and a downloaded
  # file is in the user's Downloads folder: the shortcut, one for every
  # user, names it by the variable each user's shell expands.
  StrCpy $OUTDIR "%USERPROFILE%\Downloads"
  CreateShortcut "${MENU_FOLDER}\${PRODUCT}.lnk" "$INSTDIR\tavix-upgrade.exe"
  # The demo works in a scratch folder of its own, wherever it starts.
  StrCpy $OUTDIR "$INSTDIR"
  CreateShortcut "${MENU_FOLDER}\${PRODUCT} (demo).lnk" "$INSTDIR\tavix-upgrade-demo.exe"
  CreateShortcut "${MENU_FOLDER}\Uninstall.lnk" "$INSTDIR\Uninstall.exe"

  WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayName" "${PRODUCT}"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayVersion" "${VERSION}"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "Publisher" "${PUBLISHER}"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayIcon" "$INSTDIR\tavix-upgrade.exe"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "InstallLocation" "$INSTDIR"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "UninstallString" '"$INSTDIR\Uninstall.exe"'
  WriteRegStr HKLM "${UNINSTALL_KEY}" "QuietUninstallString" '"$INSTDIR\Uninstall.exe" /S'
  WriteRegDWORD HKLM "${UNINSTALL_KEY}" "NoModify" 1
  WriteRegDWORD HKLM "${UNINSTALL_KEY}" "NoRepair" 1
  ${GetSize} "$INSTDIR" "/S=0K" $0 $1 $2
  WriteRegDWORD HKLM "${UNINSTALL_KEY}" "EstimatedSize" $0
SectionEnd

Section "Uninstall"
  Delete "$INSTDIR\tavix-upgrade.exe"
  Delete "$INSTDIR\tavix-upgrade-demo.exe"
  Delete "$INSTDIR\tavix-upgrade-cli.exe"
  Delete "$INSTDIR\README.txt"
  Delete "$INSTDIR\LICENSE.txt"
  Delete "$INSTDIR\Uninstall.exe"
  RMDir /r "$INSTDIR\locale"
  # Only if empty: files the user put there stay.
  RMDir "$INSTDIR"
  RMDir "$PROGRAMFILES64\Tavix"

  Delete "${MENU_FOLDER}\${PRODUCT}.lnk"
  Delete "${MENU_FOLDER}\${PRODUCT} (demo).lnk"
  Delete "${MENU_FOLDER}\Uninstall.lnk"
  RMDir "${MENU_FOLDER}"

  DeleteRegKey HKLM "${UNINSTALL_KEY}"
SectionEnd
