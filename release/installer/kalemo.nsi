; The Windows installer: per user (no elevation), Turkish, with a start-menu entry and an uninstaller.
; The program folder is the build's output folder: kalemo-desktop.exe with the WebView2 loader
; (WebView2Loader.dll, which the program loads from its own folder) and backend\ beside it.
;
;   makensis -DSOURCE=<folder> -DOUTFILE=<setup.exe> -DVERSION=0.1.12 kalemo.nsi
;
; Switches the update flow passes:
;   /passive    progress only: no page asks anything and the window closes when done
;   /relaunch   start Kalemo when the installation has finished
Unicode true
Target amd64-unicode
ManifestDPIAware true
RequestExecutionLevel user
SetCompressor /SOLID lzma

!include "MUI2.nsh"
!include "FileFunc.nsh"
!include "LogicLib.nsh"

!ifndef VERSION
  !error "VERSION is required"
!endif

Name "Kalemo"
OutFile "${OUTFILE}"
InstallDir "$LOCALAPPDATA\Programs\Kalemo"
InstallDirRegKey HKCU "Software\Kalemo" "InstallDir"
BrandingText "Kalemo ${VERSION}"
VIProductVersion "${VERSION}.0"
VIAddVersionKey /LANG=1055 "ProductName" "Kalemo"
VIAddVersionKey /LANG=1055 "CompanyName" "kalemo"
VIAddVersionKey /LANG=1055 "FileDescription" "Kalemo kurulumu"
VIAddVersionKey /LANG=1055 "FileVersion" "${VERSION}"
VIAddVersionKey /LANG=1055 "ProductVersion" "${VERSION}"
VIAddVersionKey /LANG=1055 "LegalCopyright" "kalemo"

!define UNINSTALL_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\Kalemo"
!define MUI_ICON "${ICON}"
!define MUI_UNICON "${ICON}"
!define MUI_ABORTWARNING
!define MUI_FINISHPAGE_RUN "$INSTDIR\kalemo-desktop.exe"
!define MUI_FINISHPAGE_RUN_TEXT "Kalemo'yu başlat"

Var Passive
Var Relaunch

!define MUI_PAGE_CUSTOMFUNCTION_PRE SkipWhenPassive
!insertmacro MUI_PAGE_WELCOME
!define MUI_PAGE_CUSTOMFUNCTION_PRE SkipWhenPassive
!insertmacro MUI_PAGE_DIRECTORY
!insertmacro MUI_PAGE_INSTFILES
!define MUI_PAGE_CUSTOMFUNCTION_PRE SkipWhenPassive
!insertmacro MUI_PAGE_FINISH
!insertmacro MUI_UNPAGE_CONFIRM
!insertmacro MUI_UNPAGE_INSTFILES
!insertmacro MUI_LANGUAGE "Turkish"

Function .onInit
  ${GetParameters} $0
  ClearErrors
  ${GetOptions} $0 "/passive" $1
  ${IfNot} ${Errors}
    StrCpy $Passive 1
    SetAutoClose true
  ${EndIf}
  ClearErrors
  ${GetOptions} $0 "/relaunch" $1
  ${IfNot} ${Errors}
    StrCpy $Relaunch 1
  ${EndIf}
FunctionEnd

Function SkipWhenPassive
  ${If} $Passive == 1
    Abort
  ${EndIf}
FunctionEnd

Section "Kalemo" SecMain
  SetOutPath "$INSTDIR"
  ; The program that is being replaced may take a moment to end after it started this installer.
  SetOverwrite try
  File /r "${SOURCE}\*"
  SetOverwrite on

  WriteUninstaller "$INSTDIR\uninstall.exe"
  CreateShortcut "$SMPROGRAMS\Kalemo.lnk" "$INSTDIR\kalemo-desktop.exe"
  WriteRegStr HKCU "Software\Kalemo" "InstallDir" "$INSTDIR"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayName" "Kalemo"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayVersion" "${VERSION}"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "Publisher" "kalemo"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayIcon" "$INSTDIR\kalemo-desktop.exe"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "InstallLocation" "$INSTDIR"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "UninstallString" '"$INSTDIR\uninstall.exe"'
  WriteRegDWORD HKCU "${UNINSTALL_KEY}" "NoModify" 1
  WriteRegDWORD HKCU "${UNINSTALL_KEY}" "NoRepair" 1

  ${If} $Relaunch == 1
    Exec '"$INSTDIR\kalemo-desktop.exe"'
  ${EndIf}
SectionEnd

Section "Uninstall"
  Delete "$SMPROGRAMS\Kalemo.lnk"
  RMDir /r "$INSTDIR\backend"
  Delete "$INSTDIR\kalemo-desktop.exe"
  Delete "$INSTDIR\WebView2Loader.dll"
  Delete "$INSTDIR\uninstall.exe"
  RMDir "$INSTDIR"
  DeleteRegKey HKCU "${UNINSTALL_KEY}"
  DeleteRegKey HKCU "Software\Kalemo"
SectionEnd
