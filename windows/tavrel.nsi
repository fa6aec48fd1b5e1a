; Tavrel's installer, made by the windows_packages target (windows/CMakeLists.txt)
; from the package's folder and the lists of its files in FILES.
;
; Without administrator rights it installs for the current user, in
; %LOCALAPPDATA%\Programs\Tavrel; started elevated ("Exécuter en tant
; qu'administrateur"), for every user, in Program Files. It offers Tavrel in
; Explorer's "Open with" list for bitmaps without becoming their default
; program. /S installs silently, /CURRENTUSER for the current user even when
; elevated; the uninstaller removes exactly the files, shortcut and registry
; values it installed.
Unicode true
Target amd64-unicode
SetCompressor /SOLID lzma
RequestExecutionLevel user
ManifestDPIAware true

!include MUI2.nsh
!include LogicLib.nsh
!include FileFunc.nsh

!define PROGID "Tavrel.bmp"
!define UNINSTALL_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\Tavrel"
!define APPLICATION_KEY "Software\Classes\Applications\tavrel.exe"

Name "Tavrel"
OutFile "${OUTFILE}"
BrandingText "Tavrel ${VERSION}"

!define MUI_ICON "${ICON}"
!define MUI_UNICON "${ICON}"
!define MUI_FINISHPAGE_RUN "$INSTDIR\tavrel.exe"
!insertmacro MUI_PAGE_DIRECTORY
!insertmacro MUI_PAGE_INSTFILES
!insertmacro MUI_PAGE_FINISH
!insertmacro MUI_UNPAGE_CONFIRM
!insertmacro MUI_UNPAGE_INSTFILES
!insertmacro MUI_LANGUAGE "French"

VIProductVersion "${VERSION}.0"
VIAddVersionKey /LANG=${LANG_FRENCH} "ProductName" "Tavrel"
VIAddVersionKey /LANG=${LANG_FRENCH} "ProductVersion" "${VERSION}"
VIAddVersionKey /LANG=${LANG_FRENCH} "FileVersion" "${VERSION}"
VIAddVersionKey /LANG=${LANG_FRENCH} "FileDescription" "Installation de Tavrel"
VIAddVersionKey /LANG=${LANG_FRENCH} "CompanyName" "The Tavrel authors"
VIAddVersionKey /LANG=${LANG_FRENCH} "LegalCopyright" "Copyright (c) 2026 the Tavrel authors, licence MIT"

; An elevated installer installs for every user unless /CURRENTUSER is on
; its command line, any other for its user alone; /D=FOLDER chooses the
; folder.
Function .onInit
    UserInfo::GetAccountType
    Pop $0
    ${GetParameters} $1
    ClearErrors
    ${GetOptions} $1 "/CURRENTUSER" $2
    ${If} $0 == "Admin"
    ${AndIf} ${Errors}
        SetShellVarContext all
        StrCpy $1 "$PROGRAMFILES64\Tavrel"
    ${Else}
        SetShellVarContext current
        StrCpy $1 "$LOCALAPPDATA\Programs\Tavrel"
    ${EndIf}
    ${If} $INSTDIR == ""
        ReadRegStr $INSTDIR SHCTX "${UNINSTALL_KEY}" "InstallLocation"
    ${EndIf}
    ${If} $INSTDIR == ""
        StrCpy $INSTDIR $1
    ${EndIf}
FunctionEnd

Section
    !include "${FILES}\install-files.nsh"
    SetOutPath "$INSTDIR"
    WriteUninstaller "$INSTDIR\uninstall.exe"
    CreateShortcut "$SMPROGRAMS\Tavrel.lnk" "$INSTDIR\tavrel.exe"

    ; "Open with" for bitmaps: a program identifier named among the type's
    ; others, and the program's own entry, with the types it opens.
    WriteRegStr SHCTX "Software\Classes\${PROGID}" "" "Image bitmap Windows"
    WriteRegStr SHCTX "Software\Classes\${PROGID}\DefaultIcon" "" "$INSTDIR\tavrel.exe,0"
    WriteRegStr SHCTX "Software\Classes\${PROGID}\shell\open\command" "" '"$INSTDIR\tavrel.exe" "%1"'
    WriteRegNone SHCTX "Software\Classes\.bmp\OpenWithProgids" "${PROGID}"
    WriteRegStr SHCTX "${APPLICATION_KEY}" "FriendlyAppName" "Tavrel"
    WriteRegStr SHCTX "${APPLICATION_KEY}\shell\open\command" "" '"$INSTDIR\tavrel.exe" "%1"'
    WriteRegStr SHCTX "${APPLICATION_KEY}\SupportedTypes" ".bmp" ""

    ; The entry of "Apps & features".
    ${GetSize} "$INSTDIR" "/S=0K" $0 $1 $2
    WriteRegStr SHCTX "${UNINSTALL_KEY}" "DisplayName" "Tavrel"
    WriteRegStr SHCTX "${UNINSTALL_KEY}" "DisplayVersion" "${VERSION}"
    WriteRegStr SHCTX "${UNINSTALL_KEY}" "Publisher" "The Tavrel authors"
    WriteRegStr SHCTX "${UNINSTALL_KEY}" "DisplayIcon" "$INSTDIR\tavrel.exe,0"
    WriteRegStr SHCTX "${UNINSTALL_KEY}" "InstallLocation" "$INSTDIR"
    WriteRegStr SHCTX "${UNINSTALL_KEY}" "UninstallString" '"$INSTDIR\uninstall.exe"'
    WriteRegStr SHCTX "${UNINSTALL_KEY}" "QuietUninstallString" '"$INSTDIR\uninstall.exe" /S'
    WriteRegDWORD SHCTX "${UNINSTALL_KEY}" "EstimatedSize" $0
    WriteRegDWORD SHCTX "${UNINSTALL_KEY}" "NoModify" 1
    WriteRegDWORD SHCTX "${UNINSTALL_KEY}" "NoRepair" 1

    ; SHCNE_ASSOCCHANGED: Explorer reads the file types again.
    System::Call 'shell32::SHChangeNotify(i 0x08000000, i 0, p 0, p 0)'
SectionEnd

; An install for every user is the one that HKLM names; removing it needs the
; rights that made it.
Function un.onInit
    SetShellVarContext current
    ReadRegStr $0 HKLM "${UNINSTALL_KEY}" "InstallLocation"
    ${If} $0 == $INSTDIR
        UserInfo::GetAccountType
        Pop $1
        ${If} $1 != "Admin"
            MessageBox MB_OK|MB_ICONSTOP "Tavrel est installé pour tous les utilisateurs : lancez sa désinstallation en tant qu'administrateur." /SD IDOK
            Abort
        ${EndIf}
        SetShellVarContext all
    ${EndIf}
FunctionEnd

Section Uninstall
    !include "${FILES}\uninstall-files.nsh"
    Delete "$INSTDIR\uninstall.exe"
    RMDir "$INSTDIR"
    ; The folder of per-user programs, which the install made if it was the
    ; first one there.
    ${If} $INSTDIR == "$LOCALAPPDATA\Programs\Tavrel"
        RMDir "$LOCALAPPDATA\Programs"
    ${EndIf}
    Delete "$SMPROGRAMS\Tavrel.lnk"

    ; Tavrel's own keys, and its name among the programs for bitmaps; the
    ; keys that hold them stay, as on any Windows.
    DeleteRegKey SHCTX "Software\Classes\${PROGID}"
    DeleteRegValue SHCTX "Software\Classes\.bmp\OpenWithProgids" "${PROGID}"
    DeleteRegKey SHCTX "${APPLICATION_KEY}"
    DeleteRegKey SHCTX "${UNINSTALL_KEY}"
    ; The settings of whoever uninstalls: the recent files.
    DeleteRegKey HKCU "Software\Tavrel"

    System::Call 'shell32::SHChangeNotify(i 0x08000000, i 0, p 0, p 0)'
SectionEnd
