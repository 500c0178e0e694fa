# The update manifest as the update thread parses and judges it.
vantorec_fuzz(manifest SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/ManifestFuzz.cpp LIBS update app logger)
