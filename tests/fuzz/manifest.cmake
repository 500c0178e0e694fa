# The update manifest as the update thread parses and judges it. The parser
# is compiled in (so the replay runs it under the sanitizers too).
vantorec_fuzz(manifest
    SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/ManifestFuzz.cpp ${CMAKE_SOURCE_DIR}/update/UpgradeCheck.cpp
    LIBS app logger PkgConfig::JSONCPP)
