@echo off
rem clean_folder.cmd: cleans every *.m2v in the current folder that has no cleaned
rem copy yet, one at a time, goes on past a failure and lists the failures at the end.
setlocal
set "list=%TEMP%\vindrel-failures-%RANDOM%.txt"
type nul >"%list%"
for %%f in (*.m2v) do call :clean "%%f"
for %%l in ("%list%") do set size=%%~zl
if %size%==0 (
  del "%list%"
  exit /b 0
)
echo Fehlgeschlagen:
type "%list%"
del "%list%"
exit /b 1

:clean
rem Earlier results, and names that only look like *.m2v to Windows, are left alone.
set "name=%~n1"
if not "%~x1"==".m2v" exit /b
if /i "%name:~-8%"==".CLEANED" exit /b
if exist "%~n1.CLEANED.m2v" exit /b
vindrel "%~1"
if errorlevel 1 echo "%~1">>"%list%"
exit /b
