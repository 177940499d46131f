; The Windows installer, made by makensis (scripts/windows.sh) from the same
; static snakkonet.exe as the zip. It installs for the current user alone,
; without administrator rights, into %LOCALAPPDATA%\Programs\Snakkonet; a
; newer installer run over an older one replaces its files in place. The
; uninstaller keeps the user's data folder (%LOCALAPPDATA%\Snakkonet: the
; nick and the local server's store) unless its page is ticked, or, when it
; runs silently, unless it is given /SLETDATA.
;
; makensis -DDEFINES=version.nsh -DEXE=... -DREADME=... -DSIDE=... -DOUT=... snakkonet.nsi
; where version.nsh (made by CMake) defines VERSION, PUBLISHER, DESCRIPTION
; and ICO, and SIDE is the welcome and finish pages' picture (164 x 314 BMP).

!include "${DEFINES}"

Unicode true
Target amd64-unicode
ManifestDPIAware true
RequestExecutionLevel user
SetCompressor /SOLID lzma

!include "MUI2.nsh"
!include "FileFunc.nsh"
!include "LogicLib.nsh"
!include "Sections.nsh"

!define UNINSTALL_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\Snakkonet"
!define SETTINGS_KEY "Software\Snakkonet"
!define UNINSTALLER "Afinstaller Snakkonet.exe"

Name "Snakkonet"
OutFile "${OUT}"
InstallDir "$LOCALAPPDATA\Programs\Snakkonet"
; An upgrade goes where the last installation went.
InstallDirRegKey HKCU "${SETTINGS_KEY}" "InstallDir"
BrandingText "Snakkonet ${VERSION}"
ShowInstDetails nevershow
ShowUninstDetails nevershow

VIProductVersion "${VERSION}.0"
VIFileVersion "${VERSION}.0"
VIAddVersionKey /LANG=1030 "ProductName" "Snakkonet"
VIAddVersionKey /LANG=1030 "ProductVersion" "${VERSION}"
VIAddVersionKey /LANG=1030 "FileVersion" "${VERSION}"
VIAddVersionKey /LANG=1030 "CompanyName" "${PUBLISHER}"
VIAddVersionKey /LANG=1030 "FileDescription" "Installation af Snakkonet ${VERSION}"
VIAddVersionKey /LANG=1030 "LegalCopyright" "${PUBLISHER}"

!define MUI_ICON "${ICO}"
!define MUI_UNICON "${ICO}"
!define MUI_WELCOMEFINISHPAGE_BITMAP "${SIDE}"
!define MUI_ABORTWARNING
!define MUI_UNABORTWARNING
!define MUI_COMPONENTSPAGE_NODESC

!define MUI_WELCOMEPAGE_TEXT "Snakkonet ${VERSION} installeres til dig alene, uden administratorrettigheder.$\r$\n$\r$\nLuk Snakkonet, hvis programmet kører, før du fortsætter.$\r$\n$\r$\nKlik på Næste for at fortsætte."
!insertmacro MUI_PAGE_WELCOME
!insertmacro MUI_PAGE_DIRECTORY
!insertmacro MUI_PAGE_INSTFILES
!define MUI_FINISHPAGE_RUN "$INSTDIR\snakkonet.exe"
!define MUI_FINISHPAGE_RUN_TEXT "Start Snakkonet nu"
!insertmacro MUI_PAGE_FINISH

!define MUI_COMPONENTSPAGE_TEXT_TOP "Snakkonet og genvejen i startmenuen fjernes. Dine data (dit nick og de gemte filer i $LOCALAPPDATA\Snakkonet) bliver, medmindre du også vælger dem her."
!insertmacro MUI_UNPAGE_COMPONENTS
!insertmacro MUI_UNPAGE_INSTFILES

!insertmacro MUI_LANGUAGE "Danish"

Section "Snakkonet" SectionProgram
  SectionIn RO
  SetShellVarContext current
  SetOutPath "$INSTDIR"
  File "/oname=snakkonet.exe" "${EXE}"
  File "/oname=LAESMIG.txt" "${README}"
  WriteUninstaller "$INSTDIR\${UNINSTALLER}"
  CreateShortcut "$SMPROGRAMS\Snakkonet.lnk" "$INSTDIR\snakkonet.exe" "" "$INSTDIR\snakkonet.exe" 0 \
    SW_SHOWNORMAL "" "${DESCRIPTION}"

  WriteRegStr HKCU "${SETTINGS_KEY}" "InstallDir" "$INSTDIR"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayName" "Snakkonet"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayVersion" "${VERSION}"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "Publisher" "${PUBLISHER}"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayIcon" "$\"$INSTDIR\snakkonet.exe$\",0"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "InstallLocation" "$INSTDIR"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "UninstallString" "$\"$INSTDIR\${UNINSTALLER}$\""
  WriteRegStr HKCU "${UNINSTALL_KEY}" "QuietUninstallString" "$\"$INSTDIR\${UNINSTALLER}$\" /S"
  WriteRegDWORD HKCU "${UNINSTALL_KEY}" "NoModify" 1
  WriteRegDWORD HKCU "${UNINSTALL_KEY}" "NoRepair" 1
  ; The size in KiB, as the list of installed programs shows it.
  ${GetSize} "$INSTDIR" "/S=0K" $0 $1 $2
  WriteRegDWORD HKCU "${UNINSTALL_KEY}" "EstimatedSize" $0
SectionEnd

Section "un.Snakkonet" SectionUninstallProgram
  SectionIn RO
  SetShellVarContext current
  Delete "$SMPROGRAMS\Snakkonet.lnk"
  Delete "$INSTDIR\snakkonet.exe"
  Delete "$INSTDIR\LAESMIG.txt"
  Delete "$INSTDIR\${UNINSTALLER}"
  RMDir "$INSTDIR"
  DeleteRegKey HKCU "${UNINSTALL_KEY}"
  DeleteRegKey HKCU "${SETTINGS_KEY}"
SectionEnd

; Not chosen unless the user ticks it; a silent uninstall keeps the data
; unless it is given /SLETDATA.
Section /o "un.Slet også mine data (nick og gemte filer)" SectionUninstallData
  RMDir /r "$LOCALAPPDATA\Snakkonet"
SectionEnd

Function un.onInit
  ${GetParameters} $0
  ClearErrors
  ${GetOptions} $0 "/SLETDATA" $1
  ${IfNot} ${Errors}
    !insertmacro SelectSection ${SectionUninstallData}
  ${EndIf}
FunctionEnd
