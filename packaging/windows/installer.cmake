# The installer's settings and CPack, once the files to install are named (packaging/windows).
set(CPACK_GENERATOR NSIS64 ZIP)
# The NSIS lines below reach CPack as written (quotes and backslashes).
set(CPACK_VERBATIM_VARIABLES ON)
set(CPACK_PACKAGE_NAME rk50)
# The publisher as the about box names it; also the registry key the installer keeps its folder in.
set(CPACK_PACKAGE_VENDOR "Projekt RK-50")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Service tool for the VEXA 04 temperature regulators")
# All four parts, as the programs' file version has them (Apps & features shows this one).
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_FILE_NAME rk50-${PROJECT_VERSION}-win64)
set(CPACK_PACKAGE_INSTALL_DIRECTORY RK-50)
set(CPACK_PACKAGE_INSTALL_REGISTRY_KEY RK-50)
set(CPACK_PACKAGE_DIRECTORY ${PROJECT_BINARY_DIR}/package)
set(CPACK_STRIP_FILES ON)
set(CPACK_NSIS_IGNORE_LICENSE_PAGE ON)
# The installer's name, and the Start-menu folder it offers.
set(CPACK_NSIS_PACKAGE_NAME "RK-50")
set(CPACK_NSIS_DISPLAY_NAME "RK-50")
set(CPACK_NSIS_MUI_ICON ${CMAKE_CURRENT_LIST_DIR}/rk50.ico)
set(CPACK_NSIS_MUI_UNIICON ${CMAKE_CURRENT_LIST_DIR}/rk50.ico)
set(CPACK_NSIS_INSTALLED_ICON_NAME rk50.exe)
set(CPACK_NSIS_ENABLE_UNINSTALL_BEFORE_INSTALL ON)
set(CPACK_NSIS_MANIFEST_DPI_AWARE ON)
# The programs lie in the installation folder itself, not in CPack's "bin".
set(CPACK_NSIS_EXECUTABLES_DIRECTORY .)
set(CPACK_NSIS_MUI_FINISHPAGE_RUN rk50.exe)
set(CPACK_NSIS_CREATE_ICONS_EXTRA
  "  CreateShortCut \"$SMPROGRAMS\\$STARTMENU_FOLDER\\RK-50.lnk\" \"$INSTDIR\\rk50.exe\"")
set(CPACK_NSIS_DELETE_ICONS_EXTRA "  Delete \"$SMPROGRAMS\\$MUI_TEMP\\RK-50.lnk\"")
# A 64-bit installer (Debian's NSIS has the stubs): it runs where the programs do, and needs no
# 32-bit Wine to be tested. The finish page offers to start the program; the uninstaller's first
# page says that the settings stay.
set(CPACK_NSIS_DEFINES "Target amd64-unicode
  !define MUI_FINISHPAGE_RUN_TEXT \"Spustit RK-50\"
  !define MUI_UNCONFIRMPAGE_TEXT_TOP \"RK-50 bude odebrán z této složky. Vaše nastavení \\
(klíč registru HKEY_CURRENT_USER\\OrbelLX_T40) i soubory měření zůstanou zachovány a nová \\
instalace je převezme.\"")

# CPack's own NSIS script with what it has no setting for: the running program found before
# anything is replaced or removed, an uninstall that leaves files behind reported as failed
# (the uninstall entry and the shortcuts stay, so that it can be run again), and the uninstall
# shortcut in Czech.
set(template ${CMAKE_ROOT}/Modules/Internal/CPack/NSIS.template.in)
file(READ ${template} nsis)
file(READ ${CMAKE_CURRENT_LIST_DIR}/running_check.nsh running_check)
function(rk50_nsis_replace from to)
  string(FIND "${nsis}" "${from}" at)
  if(at EQUAL -1)
    message(FATAL_ERROR "${template} no longer holds: ${from}")
  endif()
  string(REPLACE "${from}" "${to}" nsis "${nsis}")
  set(nsis "${nsis}" PARENT_SCOPE)
endfunction()
rk50_nsis_replace("Function .onInit\n" "${running_check}\nFunction .onInit\n  Call RK50WaitForClose\n")
rk50_nsis_replace("Function un.onInit\n" "Function un.onInit\n  Call un.RK50WaitForClose\n")
rk50_nsis_replace("\\Uninstall.lnk" "\\Odinstalovat RK-50.lnk")
rk50_nsis_replace("@CPACK_NSIS_DELETE_FILES@\n" "  ClearErrors
@CPACK_NSIS_DELETE_FILES@
  IfErrors 0 rk50_files_removed
    MessageBox MB_OK|MB_ICONSTOP \"Některé soubory programu RK-50 nelze odstranit, protože je \\
používá jiný program. Zavřete jej a spusťte odinstalaci znovu.\" /SD IDOK
    SetErrorLevel 2
    Abort \"Odinstalace nebyla dokončena.\"
  rk50_files_removed:
")
set(nsis_dir ${PROJECT_BINARY_DIR}/cpack-nsis)
file(WRITE ${nsis_dir}/NSIS.template.in "${nsis}")
list(PREPEND CMAKE_MODULE_PATH ${nsis_dir})
include(CPack)
