# The MP4 box reader, the in-place planner and the copy with the index in
# front over a whole file, and the index journal read back and checked
# against a file.
set(mp4_fuzz_sources
    ${CMAKE_SOURCE_DIR}/engine/output/Mp4Boxes.cpp
    ${CMAKE_SOURCE_DIR}/engine/output/Mp4InPlace.cpp
    ${CMAKE_SOURCE_DIR}/engine/output/Mp4IndexFirst.cpp
    ${CMAKE_SOURCE_DIR}/engine/output/RecordingMarker.cpp)
vantorec_fuzz(mp4_plan SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/Mp4PlanFuzz.cpp ${mp4_fuzz_sources}
    LIBS app logger Qt5::Core)
vantorec_fuzz(index_journal SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/IndexJournalFuzz.cpp ${mp4_fuzz_sources}
    LIBS app logger Qt5::Core)
