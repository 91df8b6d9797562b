# The desktop: the thumbnailer's scaling, the programs, manual pages, completion, file type,
# desktop entry, icons, AppStream metadata, and the Debian package.
pkg_check_modules(KIVO_SWSCALE REQUIRED IMPORTED_TARGET libswscale libavutil)
target_link_libraries(kivo_tools PUBLIC PkgConfig::KIVO_SWSCALE)
