; The Windows installer: per user (no elevation) or, with /allusers, for the whole machine (Program
; Files, start-menu entry for all users; run elevated), Turkish, with a start-menu entry and an
; uninstaller.
; The program folder is the build's output folder: kalemo-desktop.exe with the WebView2 loader
; (WebView2Loader.dll, which the program loads from its own folder) and backend\ beside it.
;
;   makensis -DSOURCE=<folder> -DFILES=<files.nsh> -DOUTFILE=<setup.exe> -DVERSION=0.1.12 kalemo.nsi
;
; FILES lists the program's files (build-windows-installer writes it from SOURCE). SIGN, when given,
; is the command that signs an executable in place: the uninstaller and this installer are signed.
; Switches the update flow passes:
;   /passive      progress only: no page asks anything and the window closes when done
;   /relaunch     start Kalemo when the installer has finished
;   /wait-pid=N   the program that started this installer: no file is replaced before it has ended
; Switches for software distribution:
;   /S            silent
;   /allusers     for the whole machine, in "Program Files\Kalemo"; needs administrator rights
; Exit codes: 0 installed; 1 cancelled by the user; 2 nothing changed (no WebView2 runtime and no
; bootstrapper to install it, a file held
; by another program, the files could not be unpacked); 740 (ERROR_ELEVATION_REQUIRED) /allusers
; without administrator rights.
; HKCU or, for the whole machine, HKLM "Software\Kalemo" records the folder (InstallDir) and the kind
; (InstallScope: "user" or "machine"); the program reads the latter to decide how it may update itself.
; The uninstaller keeps the physician's data (%LOCALAPPDATA%\Kalemo) unless the physician says
; otherwise, or /verilerisil is given to a silent uninstall. It finds out by itself whether it removes
; a machine-wide installation (which needs administrator rights, exit code 740 otherwise).
;
; An upgrade replaces every file or none: the new files are unpacked beside the program, the old ones
; moved aside (retried while another program still holds one), then the new ones moved in. When a file
; stays held, everything is put back, the physician is told in Turkish, and the installer exits with 2.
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
!include "${FILES}"
!ifdef SIGN
  !uninstfinalize '"${SIGN}" "%1"' = 0
  !finalize '"${SIGN}" "%1"' = 0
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
; The Evergreen WebView2 runtime registers its version ("pv") under this client id.
!define WEBVIEW2_CLIENT "Microsoft\EdgeUpdate\Clients\{F3017226-FE2A-4295-8BDF-00C3A9A7E4C5}"
!define STAGING "$INSTDIR\.kalemo-yeni"
!define ASIDE "$INSTDIR\.kalemo-eski"
; Tries to replace a held file, half a second apart.
!define REPLACE_TRIES 20
!define MUI_ICON "${ICON}"
!define MUI_UNICON "${ICON}"
!define MUI_ABORTWARNING
!define MUI_FINISHPAGE_RUN "$INSTDIR\kalemo-desktop.exe"
!define MUI_FINISHPAGE_RUN_TEXT "Kalemo'yu başlat"

Var Passive
Var Relaunch
Var WaitPid
Var Failed
Var RemoveData
Var MachineWide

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
  ClearErrors
  ${GetOptions} $0 "/wait-pid=" $1
  ${IfNot} ${Errors}
    StrCpy $WaitPid $1
  ${EndIf}
  ClearErrors
  ${GetOptions} $0 "/allusers" $1
  ${IfNot} ${Errors}
    Call BecomeMachineWide
  ${EndIf}
FunctionEnd

!macro KALEMO_NEEDS_ADMIN UN
Function ${UN}NeedsAdmin
  System::Call "shell32::IsUserAnAdmin() i .r1"
  ${If} $1 == 0
    MessageBox MB_OK|MB_ICONSTOP "Kalemo'yu tüm kullanıcılar için kurmak ya da kaldırmak yönetici yetkisi ister. Kurulumu yönetici olarak çalıştırın." /SD IDOK
    SetErrorLevel 740
    Quit
  ${EndIf}
FunctionEnd
!macroend
!insertmacro KALEMO_NEEDS_ADMIN ""
!insertmacro KALEMO_NEEDS_ADMIN "un."

Function BecomeMachineWide
  Call NeedsAdmin
  StrCpy $MachineWide 1
  SetShellVarContext all
  SetRegView 64
  ReadRegStr $1 HKLM "Software\Kalemo" "InstallDir"
  ${If} $1 != ""
    StrCpy $INSTDIR $1
  ${Else}
    StrCpy $INSTDIR "$PROGRAMFILES64\Kalemo"
  ${EndIf}
FunctionEnd

Function SkipWhenPassive
  ${If} $Passive == 1
    Abort
  ${EndIf}
FunctionEnd

; $0 = 1 when the Evergreen WebView2 runtime is installed for the machine or for this user.
Function WebView2Present
  StrCpy $0 0
  ReadRegStr $1 HKLM "SOFTWARE\WOW6432Node\${WEBVIEW2_CLIENT}" "pv"
  ${If} $1 == ""
    ReadRegStr $1 HKLM "SOFTWARE\${WEBVIEW2_CLIENT}" "pv"
  ${EndIf}
  ${If} $1 == ""
  ${OrIf} $1 == "0.0.0.0"
    ReadRegStr $1 HKCU "Software\${WEBVIEW2_CLIENT}" "pv"
  ${EndIf}
  ${If} $1 != ""
  ${AndIf} $1 != "0.0.0.0"
    StrCpy $0 1
  ${EndIf}
FunctionEnd

; The program that started this installer (the update) ends by itself once the installer runs.
Function WaitForStartingProgram
  ${If} $WaitPid == ""
    Return
  ${EndIf}
  ; SYNCHRONIZE
  System::Call "kernel32::OpenProcess(i 0x00100000, i 0, i $WaitPid) p .r0"
  ${If} $0 != 0
    DetailPrint "Kalemo'nun kapanması bekleniyor..."
    System::Call "kernel32::WaitForSingleObject(p r0, i 60000) i .r1"
    System::Call "kernel32::CloseHandle(p r0)"
  ${EndIf}
FunctionEnd

; Without the runtime, Microsoft's Evergreen bootstrapper installs it, for this user without
; administrator rights: the one shipped in this installer when the release was given one, else one
; that IT placed beside the installer as MicrosoftEdgeWebview2Setup.exe. Without either nothing runs.
Function InstallWebView2
  StrCpy $R9 ""
  !ifdef WEBVIEW2_BOOTSTRAPPER
    InitPluginsDir
    SetOutPath "$PLUGINSDIR"
    File "/oname=MicrosoftEdgeWebview2Setup.exe" "${WEBVIEW2_BOOTSTRAPPER}"
    StrCpy $R9 "$PLUGINSDIR\MicrosoftEdgeWebview2Setup.exe"
  !endif
  ${If} $R9 == ""
  ${AndIf} ${FileExists} "$EXEDIR\MicrosoftEdgeWebview2Setup.exe"
    StrCpy $R9 "$EXEDIR\MicrosoftEdgeWebview2Setup.exe"
  ${EndIf}
  ${If} $R9 != ""
    DetailPrint "Microsoft Edge WebView2 Çalışma Zamanı kuruluyor..."
    ExecWait '"$R9" /silent /install' $R8
  ${EndIf}
FunctionEnd

; Each of the next functions takes a file's path inside the program folder from the stack.

; Moves an installed file into the aside folder, retrying while another program holds it. On
; failure $Failed names the file.
Function MoveAside
  Exch $R0
  Push $R1
  Push $R2
  ${If} $Failed == ""
  ${AndIf} ${FileExists} "$INSTDIR\$R0"
    ${GetParent} "${ASIDE}\$R0" $R1
    CreateDirectory $R1
    StrCpy $R1 0
    ${Do}
      ; NOTE: a running program's file can be renamed but not opened for writing; opening first
      ; finds a program that still runs as well as a file another program keeps open.
      ClearErrors
      FileOpen $R2 "$INSTDIR\$R0" a
      ${IfNot} ${Errors}
        FileClose $R2
        Rename "$INSTDIR\$R0" "${ASIDE}\$R0"
      ${EndIf}
      ${IfNot} ${Errors}
      ${AndIfNot} ${FileExists} "$INSTDIR\$R0"
        ${ExitDo}
      ${EndIf}
      IntOp $R1 $R1 + 1
      ${If} $R1 >= ${REPLACE_TRIES}
        StrCpy $Failed "$INSTDIR\$R0"
        ${ExitDo}
      ${EndIf}
      Sleep 500
    ${Loop}
  ${EndIf}
  Pop $R2
  Pop $R1
  Pop $R0
FunctionEnd

; Moves a new file from the staging folder into the program folder, retrying as MoveAside does:
; an antivirus scan may hold a file that was just written.
Function MoveIn
  Exch $R0
  Push $R1
  ${If} $Failed == ""
    ${GetParent} "$INSTDIR\$R0" $R1
    CreateDirectory $R1
    StrCpy $R1 0
    ${Do}
      ClearErrors
      Rename "${STAGING}\$R0" "$INSTDIR\$R0"
      ${IfNot} ${Errors}
        ${ExitDo}
      ${EndIf}
      IntOp $R1 $R1 + 1
      ${If} $R1 >= ${REPLACE_TRIES}
        StrCpy $Failed "$INSTDIR\$R0"
        ${ExitDo}
      ${EndIf}
      Sleep 500
    ${Loop}
  ${EndIf}
  Pop $R1
  Pop $R0
FunctionEnd

; Undoes both: a new file that was moved in goes, the old one comes back.
Function PutBack
  Exch $R0
  ${If} ${FileExists} "${ASIDE}\$R0"
    Delete "$INSTDIR\$R0"
    Rename "${ASIDE}\$R0" "$INSTDIR\$R0"
  ${ElseIf} ${FileExists} "${STAGING}\$R0"
    ; not moved in yet: nothing of the new version to remove here
  ${Else}
    Delete "$INSTDIR\$R0"
  ${EndIf}
  Pop $R0
FunctionEnd

!macro KALEMO_CALL FUNCTION FILE
  Push "${FILE}"
  Call ${FUNCTION}
!macroend
!macro KALEMO_MOVE_ASIDE FILE
  !insertmacro KALEMO_CALL MoveAside "${FILE}"
!macroend
!macro KALEMO_MOVE_IN FILE
  !insertmacro KALEMO_CALL MoveIn "${FILE}"
!macroend
!macro KALEMO_PUT_BACK FILE
  !insertmacro KALEMO_CALL PutBack "${FILE}"
!macroend
!macro KALEMO_UNINSTALL_FILE FILE
  Delete "$INSTDIR\${FILE}"
!macroend

; Starts the installed program. NOTE: a machine-wide installer runs elevated; the program is started
; through the desktop shell, which gives it the signed-in user's own rights.
Function Relaunch
  ${If} $MachineWide == 1
    Exec '"$WINDIR\explorer.exe" "$INSTDIR\kalemo-desktop.exe"'
  ${Else}
    Exec '"$INSTDIR\kalemo-desktop.exe"'
  ${EndIf}
FunctionEnd

; Gives up: what was installed stays as it was, the physician is told why, exit status 2.
!macro KALEMO_FAIL MESSAGE
  DetailPrint "${MESSAGE}"
  MessageBox MB_OK|MB_ICONSTOP "${MESSAGE}" /SD IDOK
  Call RemoveDownloadedPackage
  ${If} $Relaunch == 1
  ${AndIf} ${FileExists} "$INSTDIR\kalemo-desktop.exe"
  ${AndIf} $Failed != ""
    Call Relaunch
  ${EndIf}
  SetErrorLevel 2
  Abort
!macroend

; The package the update downloaded is this installer; it goes once the installer has ended. Only a
; package in the update's own temporary folder is removed, never an installer the physician keeps.
; NOTE: a running program's file cannot be deleted: a hidden command script beside that folder retries
; a second apart, for at most a minute, then removes the folder and itself. It names them relative to
; itself, in ASCII, as the command processor reads scripts in the OEM code page.
Function RemoveDownloadedPackage
  ${If} $WaitPid == ""
    Return
  ${EndIf}
  ${GetFileName} $EXEDIR $0
  StrCpy $1 $0 14
  ${If} $1 != "kalemo-update-"
    Return
  ${EndIf}
  ${GetFileName} $EXEPATH $3
  ${GetParent} $EXEDIR $1
  StrCpy $1 "$1\$0-temizle.cmd"
  ClearErrors
  FileOpen $2 $1 w
  ${If} ${Errors}
    Return
  ${EndIf}
  FileWrite $2 '@echo off$\r$\n'
  FileWrite $2 'for /l %%i in (1,1,60) do ($\r$\n'
  FileWrite $2 '  del /f /q "%~dp0$0\$3" >nul 2>&1$\r$\n'
  FileWrite $2 '  if not exist "%~dp0$0\$3" goto removed$\r$\n'
  FileWrite $2 '  ping -n 2 127.0.0.1 >nul$\r$\n'
  FileWrite $2 ')$\r$\n'
  FileWrite $2 ':removed$\r$\n'
  FileWrite $2 'rmdir "%~dp0$0" >nul 2>&1$\r$\n'
  FileWrite $2 'del /f /q "%~f0" >nul 2>&1$\r$\n'
  FileClose $2
  ExecShell "" "$SYSDIR\cmd.exe" '/d /q /c "$1"' SW_HIDE
FunctionEnd

Section "Kalemo" SecMain
  Call WebView2Present
  ${If} $0 != 1
    Call InstallWebView2
    Call WebView2Present
  ${EndIf}
  ${If} $0 != 1
    !insertmacro KALEMO_FAIL "Kalemo, Microsoft Edge WebView2 Çalışma Zamanı ile çalışır ve bu bilgisayarda bulunamadı. Microsoft'un sitesinden (https://developer.microsoft.com/microsoft-edge/webview2/) 'Evergreen Bootstrapper' ile WebView2 Çalışma Zamanı'nı kurun, ardından Kalemo kurulumunu yeniden başlatın."
  ${EndIf}

  Call WaitForStartingProgram

  ; Left over from an attempt that did not finish.
  RMDir /r "${STAGING}"
  RMDir /r "${ASIDE}"

  SetOutPath "${STAGING}"
  SetOverwrite on
  ClearErrors
  File /r "${SOURCE}\*"
  ${If} ${Errors}
    StrCpy $Failed "${STAGING}"
    RMDir /r "${STAGING}"
    !insertmacro KALEMO_FAIL "Kalemo'nun dosyaları açılamadı (disk dolu olabilir). Kurulu sürüm değiştirilmedi."
  ${EndIf}
  SetOutPath "$INSTDIR"

  StrCpy $Failed ""
  !insertmacro KALEMO_FILES KALEMO_MOVE_ASIDE
  !insertmacro KALEMO_FILES KALEMO_MOVE_IN
  ${If} $Failed != ""
    !insertmacro KALEMO_FILES KALEMO_PUT_BACK
    RMDir /r "${STAGING}"
    RMDir /r "${ASIDE}"
    !insertmacro KALEMO_FAIL "Kalemo güncellenemedi: $Failed başka bir program tarafından kullanılıyor. Kalemo'yu kapatıp kurulumu yeniden başlatın. Kurulu sürüm değiştirilmedi."
  ${EndIf}
  RMDir /r "${STAGING}"
  ; A file of the old version that a program still has open stays here until the next installation.
  RMDir /r "${ASIDE}"

  WriteUninstaller "$INSTDIR\uninstall.exe"
  CreateShortcut "$SMPROGRAMS\Kalemo.lnk" "$INSTDIR\kalemo-desktop.exe"
  WriteRegStr SHCTX "Software\Kalemo" "InstallDir" "$INSTDIR"
  ${If} $MachineWide == 1
    WriteRegStr SHCTX "Software\Kalemo" "InstallScope" "machine"
  ${Else}
    WriteRegStr SHCTX "Software\Kalemo" "InstallScope" "user"
  ${EndIf}
  WriteRegStr SHCTX "${UNINSTALL_KEY}" "DisplayName" "Kalemo"
  WriteRegStr SHCTX "${UNINSTALL_KEY}" "Publisher" "kalemo"
  WriteRegStr SHCTX "${UNINSTALL_KEY}" "DisplayIcon" "$INSTDIR\kalemo-desktop.exe"
  WriteRegStr SHCTX "${UNINSTALL_KEY}" "InstallLocation" "$INSTDIR"
  WriteRegStr SHCTX "${UNINSTALL_KEY}" "UninstallString" '"$INSTDIR\uninstall.exe"'
  WriteRegDWORD SHCTX "${UNINSTALL_KEY}" "NoModify" 1
  WriteRegDWORD SHCTX "${UNINSTALL_KEY}" "NoRepair" 1
  ; The version record last: it names a version only once that version's files are in place.
  WriteRegStr SHCTX "${UNINSTALL_KEY}" "DisplayVersion" "${VERSION}"

  ${If} $Relaunch == 1
    Call Relaunch
  ${EndIf}
  Call RemoveDownloadedPackage
SectionEnd

Function un.onInit
  ${GetParameters} $0
  ClearErrors
  ${GetOptions} $0 "/verilerisil" $1
  ${IfNot} ${Errors}
    StrCpy $RemoveData 1
  ${EndIf}
  SetRegView 64
  ReadRegStr $1 HKLM "Software\Kalemo" "InstallDir"
  ${If} $1 == $INSTDIR
    Call un.NeedsAdmin
    StrCpy $MachineWide 1
    SetShellVarContext all
  ${EndIf}
FunctionEnd

Section "Uninstall"
  Delete "$SMPROGRAMS\Kalemo.lnk"
  !insertmacro KALEMO_FILES KALEMO_UNINSTALL_FILE
  !insertmacro KALEMO_DIRECTORIES
  ; The web view's own cache beside the program.
  RMDir /r "$INSTDIR\kalemo-desktop.exe.WebView2"
  RMDir /r "$INSTDIR\.kalemo-yeni"
  RMDir /r "$INSTDIR\.kalemo-eski"
  Delete "$INSTDIR\uninstall.exe"
  RMDir "$INSTDIR"
  DeleteRegKey SHCTX "${UNINSTALL_KEY}"
  DeleteRegKey SHCTX "Software\Kalemo"

  ; The physician's templates and settings stay unless asked for (those of the user who uninstalls).
  SetShellVarContext current
  ${If} $RemoveData != 1
    MessageBox MB_YESNO|MB_ICONQUESTION|MB_DEFBUTTON2 "Kalemo'nun bu bilgisayardaki verileri (şablonlarınız ve ayarlarınız) da silinsin mi?" /SD IDNO IDNO keep
    StrCpy $RemoveData 1
    keep:
  ${EndIf}
  ${If} $RemoveData == 1
    RMDir /r "$LOCALAPPDATA\Kalemo"
  ${EndIf}
SectionEnd
