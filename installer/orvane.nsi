; The Windows installer of Orvane, built by scripts/build-windows.sh with
; Debian's NSIS (makensis):
;   makensis -DVERSION=1.0.0 -DSTAGE=<folder laid by cmake --install> -DOUTDIR=<folder> [-DICON=orvane.ico] orvane.nsi
; gives "Orvane Setup {version}.exe". It installs for the current user alone
; (no administrator rights) into %LOCALAPPDATA%\Programs\Orvane: orvane.exe,
; its DLLs beside it and static\; a Start-menu shortcut and an uninstaller
; that leaves the user's data folder. Run without switches it opens on a
; welcome page naming the version and the folder.
;
; Switches, as the program's updater passes them:
;   /SILENT             no windows at all (also NSIS's own /S)
;   /SUPPRESSMSGBOXES   no message boxes: each takes its default answer
;   /NORESTART          accepted; the installer never restarts Windows
;   /RELAUNCH=1         start the program again once installed

Unicode true
Target amd64-unicode
RequestExecutionLevel user
SetCompressor /SOLID lzma
ManifestDPIAware true

!ifndef VERSION
  !error "VERSION is required (-DVERSION=x.y.z)"
!endif
!ifndef STAGE
  !error "STAGE is required (-DSTAGE=folder with orvane.exe)"
!endif
!ifndef OUTDIR
  !define OUTDIR "."
!endif

!define PRODUCT "Orvane"
!define UNINSTALL_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\Orvane"

!include "MUI2.nsh"
!include "FileFunc.nsh"
!include "LogicLib.nsh"

Name "${PRODUCT}"
OutFile "${OUTDIR}\Orvane Setup ${VERSION}.exe"
; The updater and the installed-build test expect exactly this folder.
InstallDir "$LOCALAPPDATA\Programs\Orvane"
ShowInstDetails nevershow
ShowUninstDetails nevershow

VIProductVersion "${VERSION}.0"
VIAddVersionKey /LANG=0 "ProductName" "${PRODUCT}"
VIAddVersionKey /LANG=0 "FileDescription" "${PRODUCT} Setup"
VIAddVersionKey /LANG=0 "FileVersion" "${VERSION}"
VIAddVersionKey /LANG=0 "ProductVersion" "${VERSION}"
VIAddVersionKey /LANG=0 "LegalCopyright" "${PRODUCT}"

Var Relaunch

; The program's icon (made from packaging/icons/orvane.svg at build time) for
; the installer, the uninstaller and the shortcut (from orvane.exe itself).
!ifdef ICON
  !define MUI_ICON "${ICON}"
  !define MUI_UNICON "${ICON}"
!endif

!define MUI_WELCOMEPAGE_TITLE "$(WelcomeTitle)"
!define MUI_WELCOMEPAGE_TEXT "$(WelcomeText)"
!insertmacro MUI_PAGE_WELCOME
!define MUI_FINISHPAGE_RUN "$INSTDIR\orvane.exe"
!insertmacro MUI_PAGE_INSTFILES
!insertmacro MUI_PAGE_FINISH
!insertmacro MUI_UNPAGE_CONFIRM
!insertmacro MUI_UNPAGE_INSTFILES
!insertmacro MUI_LANGUAGE "Russian"
!insertmacro MUI_LANGUAGE "English"
!insertmacro MUI_LANGUAGE "SimpChinese"

LangString WelcomeTitle ${LANG_RUSSIAN} "Установка Orvane ${VERSION}"
LangString WelcomeTitle ${LANG_ENGLISH} "Orvane ${VERSION} Setup"
LangString WelcomeTitle ${LANG_SIMPCHINESE} "Orvane ${VERSION} 安装"
LangString WelcomeText ${LANG_RUSSIAN} "Программа Orvane ${VERSION} будет установлена для текущего пользователя (права администратора не нужны) в папку:$\r$\n$\r$\n$INSTDIR$\r$\n$\r$\nВ меню «Пуск» появится ярлык. Настройки и журнал в папке data сохраняются при обновлении и удалении.$\r$\n$\r$\nНажми «Установить», чтобы начать."
LangString WelcomeText ${LANG_ENGLISH} "Orvane ${VERSION} will be installed for the current user (no administrator rights needed) into:$\r$\n$\r$\n$INSTDIR$\r$\n$\r$\nA shortcut is added to the Start menu. The settings and the journal in the data folder stay through updates and uninstalling.$\r$\n$\r$\nClick Install to start."
LangString WelcomeText ${LANG_SIMPCHINESE} "Orvane ${VERSION} 将为当前用户安装（无需管理员权限）到：$\r$\n$\r$\n$INSTDIR$\r$\n$\r$\n“开始”菜单中将添加快捷方式。data 文件夹中的设置和日志在更新和卸载时保留。$\r$\n$\r$\n点击“安装”开始。"
LangString WaitFailed ${LANG_RUSSIAN} "Orvane всё ещё запущен. Закрой программу и нажми «Повтор»."
LangString WaitFailed ${LANG_ENGLISH} "Orvane is still running. Close the program and press Retry."
LangString WaitFailed ${LANG_SIMPCHINESE} "Orvane 仍在运行。请关闭程序后点击“重试”。"

Function .onInit
  SetShellVarContext current
  ${GetParameters} $R0
  ClearErrors
  ${GetOptions} $R0 "/SILENT" $R1
  ${IfNot} ${Errors}
    SetSilent silent
  ${EndIf}
  StrCpy $Relaunch "0"
  ClearErrors
  ${GetOptions} $R0 "/RELAUNCH=" $R1
  ${IfNot} ${Errors}
    StrCpy $Relaunch $R1
  ${EndIf}
FunctionEnd

; The updater ends the program right after starting the installer: wait up
; to 15 s for the running executable to be free before replacing it.
Function WaitForProgramToEnd
  StrCpy $R2 0
  ${DoWhile} ${FileExists} "$INSTDIR\orvane.exe"
    ClearErrors
    Delete "$INSTDIR\orvane.exe"
    ${IfNot} ${Errors}
      ${Break}
    ${EndIf}
    IntOp $R2 $R2 + 1
    ${If} $R2 >= 30
      MessageBox MB_RETRYCANCEL|MB_ICONEXCLAMATION "$(WaitFailed)" /SD IDCANCEL IDRETRY retry
      Abort
      retry:
      StrCpy $R2 0
    ${EndIf}
    Sleep 500
  ${Loop}
FunctionEnd

Section "Orvane" SecMain
  SectionIn RO
  SetOutPath "$INSTDIR"
  Call WaitForProgramToEnd
  ; The page of the previous version goes; the data folder stays untouched.
  RMDir /r "$INSTDIR\static"
  File /r "${STAGE}\*.*"
  WriteUninstaller "$INSTDIR\uninstall.exe"
  CreateShortcut "$SMPROGRAMS\Orvane.lnk" "$INSTDIR\orvane.exe" "" "$INSTDIR\orvane.exe" 0
  WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayName" "${PRODUCT}"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayVersion" "${VERSION}"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "Publisher" "${PRODUCT}"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "InstallLocation" "$INSTDIR"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayIcon" "$INSTDIR\orvane.exe"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "UninstallString" '"$INSTDIR\uninstall.exe"'
  WriteRegStr HKCU "${UNINSTALL_KEY}" "QuietUninstallString" '"$INSTDIR\uninstall.exe" /S'
  ; The program's own files in KiB (the folder's top level and static\),
  ; never the data folder beside them.
  ${GetSize} "$INSTDIR" "/S=0K /G=0" $0 $1 $2
  ${GetSize} "$INSTDIR\static" "/S=0K" $3 $1 $2
  IntOp $0 $0 + $3
  WriteRegDWORD HKCU "${UNINSTALL_KEY}" "EstimatedSize" $0
  WriteRegDWORD HKCU "${UNINSTALL_KEY}" "NoModify" 1
  WriteRegDWORD HKCU "${UNINSTALL_KEY}" "NoRepair" 1
SectionEnd

Function .onInstSuccess
  ${If} $Relaunch == "1"
    Exec '"$INSTDIR\orvane.exe"'
  ${EndIf}
FunctionEnd

Section "Uninstall"
  SetShellVarContext current
  Delete "$INSTDIR\orvane.exe"
  Delete "$INSTDIR\*.dll"
  RMDir /r "$INSTDIR\static"
  Delete "$SMPROGRAMS\Orvane.lnk"
  DeleteRegKey HKCU "${UNINSTALL_KEY}"
  Delete "$INSTDIR\uninstall.exe"
  ; Removed only when empty: the data folder (settings, journal, caches)
  ; stays for a later installation.
  RMDir "$INSTDIR"
SectionEnd
