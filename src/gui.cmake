# The Qt program: every window, the settings store and our platform layer.
find_package(Qt6 REQUIRED COMPONENTS Widgets)
set(CMAKE_AUTOMOC ON)
set(CMAKE_AUTOUIC ON)
set(CMAKE_AUTORCC ON)

file(GLOB RK50_GUI_SOURCES CONFIGURE_DEPENDS
  ${CMAKE_CURRENT_SOURCE_DIR}/app/*.cpp ${CMAKE_CURRENT_SOURCE_DIR}/app/*.h
  ${CMAKE_CURRENT_SOURCE_DIR}/app/*.ui ${CMAKE_CURRENT_SOURCE_DIR}/app/*.qrc
  ${CMAKE_CURRENT_SOURCE_DIR}/platform/*.cpp ${CMAKE_CURRENT_SOURCE_DIR}/platform/*.h
  ${CMAKE_CURRENT_SOURCE_DIR}/monitor/*.cpp ${CMAKE_CURRENT_SOURCE_DIR}/monitor/*.h
  ${CMAKE_CURRENT_SOURCE_DIR}/monitor/*.ui
  ${CMAKE_CURRENT_SOURCE_DIR}/portsetup/*.cpp ${CMAKE_CURRENT_SOURCE_DIR}/portsetup/*.h
  ${CMAKE_CURRENT_SOURCE_DIR}/portsetup/*.ui
  ${CMAKE_CURRENT_SOURCE_DIR}/params/*.cpp ${CMAKE_CURRENT_SOURCE_DIR}/params/*.h
  ${CMAKE_CURRENT_SOURCE_DIR}/params/*.ui
  ${CMAKE_CURRENT_SOURCE_DIR}/record/*.cpp ${CMAKE_CURRENT_SOURCE_DIR}/record/*.h
  ${CMAKE_CURRENT_SOURCE_DIR}/record/*.ui
  ${CMAKE_CURRENT_SOURCE_DIR}/ident/*.cpp ${CMAKE_CURRENT_SOURCE_DIR}/ident/*.h
  ${CMAKE_CURRENT_SOURCE_DIR}/ident/*.ui
  ${CMAKE_CURRENT_SOURCE_DIR}/traffic/*.cpp ${CMAKE_CURRENT_SOURCE_DIR}/traffic/*.h)
list(FILTER RK50_GUI_SOURCES EXCLUDE REGEX "/app/main\\.cpp$")

add_library(rk50gui STATIC ${RK50_GUI_SOURCES})
target_include_directories(rk50gui PUBLIC ${CMAKE_CURRENT_SOURCE_DIR})
target_link_libraries(rk50gui PUBLIC rk50core Qt6::Widgets)

add_executable(rk50 app/main.cpp)
target_link_libraries(rk50 PRIVATE rk50gui)
rk50_version_resource(rk50 "RK-50")

# Renders every window to PNG files on the offscreen platform (screenshots, caption checks).
add_executable(rk50-shots app/shots/rk50_shots.cpp)
target_link_libraries(rk50-shots PRIVATE rk50gui vexa04model)
