# The Windows layout is one folder, the way the ZIP package unpacks: vindrel.exe with the
# README and the licence beside it. The manual page stays out; Windows has no man.
install(TARGETS vindrel RUNTIME DESTINATION .)
install(FILES ${PROJECT_SOURCE_DIR}/README.md ${PROJECT_SOURCE_DIR}/LICENSE DESTINATION .)
