# The Qt rooms: the settings store, our platform layer, one room per window, the program's entry.
find_package(Qt6 REQUIRED COMPONENTS Widgets)
set(CMAKE_AUTOMOC ON)
set(CMAKE_AUTOUIC ON)
set(CMAKE_AUTORCC ON)

rk50_room(rk50settings gui settings LINKS rk50system rk50journal Qt6::Core)
rk50_room(rk50platform gui platform LINKS rk50buslink rk50system rk50settings Qt6::Widgets)
rk50_room(rk50portsetup gui portsetup LINKS rk50platform rk50settings rk50regulator)
rk50_room(rk50writejournal gui writejournal LINKS rk50platform rk50settings rk50journal)
rk50_room(rk50pdf gui pdf LINKS rk50report rk50system Qt6::Gui)
rk50_room(rk50params gui params LINKS rk50platform rk50regulator rk50pdf)
rk50_room(rk50record gui record LINKS rk50platform rk50regulator)
rk50_room(rk50ident gui ident LINKS rk50platform)
rk50_room(rk50traffic gui traffic LINKS rk50platform)
rk50_room(rk50overview gui overview LINKS rk50platform rk50settings rk50regulator)
rk50_room(rk50tuning gui tuning LINKS rk50platform rk50regulator)
# The journal window reads a large file on a thread of its own.
find_package(Threads REQUIRED)
rk50_room(rk50journalwindow gui journal
  LINKS rk50platform rk50settings rk50journal Threads::Threads)
rk50_room(rk50monitor gui monitor
  LINKS rk50portsetup rk50params rk50record rk50ident rk50settings rk50platform)
rk50_room(rk50gui gui app
  LINKS rk50monitor rk50traffic rk50overview rk50tuning rk50writejournal rk50journalwindow rk50regulator)

# On Windows a program of the graphical subsystem (no console window beside it), with its icon.
add_executable(rk50 WIN32 gui/app/main.cpp)
target_link_libraries(rk50 PRIVATE rk50gui)
rk50_version_resource(rk50 "RK-50")
if(WIN32)
  target_sources(rk50 PRIVATE ${PROJECT_SOURCE_DIR}/packaging/windows/rk50_icon.rc)
endif()

# Renders every window to PNG files on the offscreen platform (screenshots, caption checks).
add_executable(rk50-shots gui/app/shots/rk50_shots.cpp)
target_link_libraries(rk50-shots PRIVATE rk50gui vexa04model)
# No test runs it: the sanitized build makes it only when asked for.
if(RK50_SANITIZE)
  set_target_properties(rk50-shots PROPERTIES EXCLUDE_FROM_ALL ON)
endif()

# Draws the service report for rk50-cli, which stays without Qt; installed beside it.
add_executable(rk50-report gui/pdf/program/rk50_report.cpp)
target_link_libraries(rk50-report PRIVATE rk50pdf Qt6::Gui)
set_target_properties(rk50-report PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tools/cli)
rk50_version_resource(rk50-report "RK-50 service report")
