@echo off
rem clean_folder.cmd: cleans every .m2v file in the current folder (.M2V too) that has
rem no cleaned copy yet, one at a time, goes on past a failure, says of every file what
rem became of it and ends with a line of totals; status 1 if any file failed.
rem Names with % ^ & ! and blanks arrive as they are: a name is used only as the loop
rem variable, which cmd puts in after it has read the line; the one name kept in a
rem variable is only compared, inside quotes. Results (*.CLEANED.m2v) are passed over: they are no sources, and new
rem ones turn up in the loop as they are written. The target of a name that ends in
rem .m2v exactly is NAME.CLEANED.m2v; any other ending (.M2V) gets .CLEANED.m2v
rem appended. "*.m2v" also finds names whose short 8.3 name ends in .M2V.
rem Any status but 0 is a failure: Ctrl-C gives -1073741510, for which "if errorlevel 1"
rem is false. The status is looked at before anything else runs: in a .cmd script even
rem a successful "set" sets it to 0.
setlocal DisableDelayedExpansion
set /a cleaned=0, failed=0, skipped=0
for %%f in (*.m2v) do (
  set "result="
  set "skip="
  set "ok="
  set "stem=%%~nf"
  call :is_result
  if not defined result if /i not "%%~xf"==".m2v" echo Uebersprungen: %%f ^(keine .m2v-Datei^)
  if not defined result if /i not "%%~xf"==".m2v" set "skip=1"
  if not defined result if not defined skip if "%%~xf"==".m2v" if exist "%%~nf.CLEANED.m2v" echo Uebersprungen: %%f ^(%%~nf.CLEANED.m2v gibt es schon^)
  if not defined result if not defined skip if "%%~xf"==".m2v" if exist "%%~nf.CLEANED.m2v" set "skip=1"
  if not defined result if not defined skip if not "%%~xf"==".m2v" if exist "%%f.CLEANED.m2v" echo Uebersprungen: %%f ^(%%f.CLEANED.m2v gibt es schon^)
  if not defined result if not defined skip if not "%%~xf"==".m2v" if exist "%%f.CLEANED.m2v" set "skip=1"
  if defined skip set /a skipped+=1
  if not defined result if not defined skip vindrel "%%f"
  if not defined result if not defined skip if not errorlevel 1 if errorlevel 0 set "ok=1"
  if not defined result if not defined skip if defined ok echo Bereinigt: %%f
  if not defined result if not defined skip if defined ok set /a cleaned+=1
  if not defined result if not defined skip if not defined ok echo Fehlgeschlagen: %%f
  if not defined result if not defined skip if not defined ok set /a failed+=1
)
echo %cleaned% bereinigt, %failed% fehlgeschlagen, %skipped% uebersprungen.
if %failed% gtr 0 exit /b 1
exit /b 0

:is_result
if /i "%stem:~-8%"==".CLEANED" set "result=1"
exit /b 0
