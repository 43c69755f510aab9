; A running RK-50 holds its files: it is found by the mutex "RK-50" that the program holds while
; it runs, or by its program file that cannot be opened for writing, and the user is asked to
; close it (retry / cancel) before anything is replaced or removed. Silently: cancelled.
!macro RK50_WAIT_FOR_CLOSE UN
Function ${UN}RK50WaitForClose
  rk50_check:
    System::Call 'kernel32::OpenMutexW(i 0x00100000, i 0, w "RK-50") p .r0'
    StrCmp $0 0 rk50_no_mutex
      System::Call 'kernel32::CloseHandle(p r0)'
      Goto rk50_running
  rk50_no_mutex:
    IfFileExists "$INSTDIR\rk50.exe" 0 rk50_closed
    ClearErrors
    FileOpen $0 "$INSTDIR\rk50.exe" a
    IfErrors rk50_running
    FileClose $0
    Goto rk50_closed
  rk50_running:
    MessageBox MB_RETRYCANCEL|MB_ICONEXCLAMATION \
      "Program RK-50 je spuštěn. Zavřete jej a zvolte Opakovat." /SD IDCANCEL IDRETRY rk50_check
    Abort
  rk50_closed:
FunctionEnd
!macroend
!insertmacro RK50_WAIT_FOR_CLOSE ""
!insertmacro RK50_WAIT_FOR_CLOSE "un."
