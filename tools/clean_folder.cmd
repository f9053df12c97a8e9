@echo off
rem clean_folder.cmd [FOLDER]: cleans every video stream (.m2v) and every recording
rem (.ts, .trp, .tp), in any case, in FOLDER (default: the current one; a folder dropped
rem on the script arrives so) that has no cleaned copy yet, one at a time, goes on past a
rem failure, says of every file what became of it and ends with a line of totals; status
rem 1 if any file failed. Started by a double click or a drop, it waits for a key before
rem its window closes. It runs the vindrel.exe beside it, else the one on PATH.
rem Names with % ^ & ! and blanks arrive as they are: a name is used only as the loop
rem variable, which cmd puts in after it has read the line; the one name kept in a
rem variable is only compared, inside quotes. Results (*.CLEANED.m2v, *.CLEANED.ts, ...)
rem are passed over without a word: they are no sources, and new ones turn up in the
rem loop as they are written. The targets are vindrel's own: NAME.CLEANED.EXT for a
rem recording NAME.EXT, whatever the case of EXT; NAME.CLEANED.m2v for NAME.m2v, and
rem .CLEANED.m2v appended to any other case of .m2v (.M2V).
rem Any status but 0 is a failure: Ctrl-C gives -1073741510, for which "if errorlevel 1"
rem is false. The status is looked at before anything else runs: in a .cmd script even
rem a successful "set" sets it to 0.
setlocal DisableDelayedExpansion
set "script=%~f0"
set "vindrel=vindrel"
if exist "%~dp0vindrel.exe" set "vindrel=%~dp0vindrel.exe"
set /a cleaned=0, failed=0, skipped=0
if "%~1"=="" goto :clean
if exist "%~1\*" goto :enter_folder
echo Fehler: Den Ordner "%~1" gibt es nicht.
call :wait_after_a_double_click
exit /b 1
:enter_folder
pushd "%~1"
:clean
for %%f in (*) do (
  set "result="
  set "stream="
  set "recording="
  set "skip="
  set "ok="
  set "stem=%%~nf"
  if /i "%%~xf"==".m2v" set "stream=1"
  if /i "%%~xf"==".ts" set "recording=1"
  if /i "%%~xf"==".trp" set "recording=1"
  if /i "%%~xf"==".tp" set "recording=1"
  call :is_result
  if not defined stream if not defined recording echo Uebersprungen: %%f ^(weder .m2v noch .ts, .trp oder .tp^)
  if not defined stream if not defined recording set "skip=1"
  if defined result set "skip=1"
  if not defined skip if defined recording if exist "%%~nf.CLEANED%%~xf" echo Uebersprungen: %%f ^(%%~nf.CLEANED%%~xf gibt es schon^)
  if not defined skip if defined recording if exist "%%~nf.CLEANED%%~xf" set "skip=1"
  if not defined skip if defined stream if "%%~xf"==".m2v" if exist "%%~nf.CLEANED.m2v" echo Uebersprungen: %%f ^(%%~nf.CLEANED.m2v gibt es schon^)
  if not defined skip if defined stream if "%%~xf"==".m2v" if exist "%%~nf.CLEANED.m2v" set "skip=1"
  if not defined skip if defined stream if not "%%~xf"==".m2v" if exist "%%f.CLEANED.m2v" echo Uebersprungen: %%f ^(%%f.CLEANED.m2v gibt es schon^)
  if not defined skip if defined stream if not "%%~xf"==".m2v" if exist "%%f.CLEANED.m2v" set "skip=1"
  if defined skip if not defined result set /a skipped+=1
  if not defined skip "%vindrel%" "%%f"
  if not defined skip if not errorlevel 1 if errorlevel 0 set "ok=1"
  if not defined skip if defined ok echo Bereinigt: %%f
  if not defined skip if defined ok set /a cleaned+=1
  if not defined skip if not defined ok echo Fehlgeschlagen: %%f
  if not defined skip if not defined ok set /a failed+=1
)
echo %cleaned% bereinigt, %failed% fehlgeschlagen, %skipped% uebersprungen.
if not "%~1"=="" popd
call :wait_after_a_double_click
if %failed% gtr 0 exit /b 1
exit /b 0

:is_result
if /i "%stem:~-8%"==".CLEANED" set "result=1"
exit /b 0

rem A double click starts the script as  cmd.exe /c ""C:\...\clean_folder.cmd" "  in a
rem console opened for it, which closes when the script ends; a drop adds the folder
rem after the script's path. Typed at a prompt, cmd's command line has no /c, and a
rem program that runs the script by its plain name ("cmd /c clean_folder.cmd") shows
rem the output itself. The line loses its quotes first, so that an & in a folder's
rem name stays inside the quotes here.
:wait_after_a_double_click
setlocal
set "line=%cmdcmdline%"
if not defined line exit /b 0
set "line=%line:"=%"
if /i "%line:/c=%"=="%line%" exit /b 0
call set "rest=%%line:%script%=%%"
if /i "%rest%"=="%line%" exit /b 0
echo.
pause
exit /b 0
