@echo off
rem Tries the door in this console window, as a caller would see it, on the
rem trial data directory beside this file (its users are made up). Press Q
rem at the door's menu to leave.
cd /d "%~dp0trial"
"%~dp0morvanti-nc.exe" CHAIN.TXT
pause
