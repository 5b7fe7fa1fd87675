# A toolchain file of the kind a firmware build system generates: the cross
# compiler and the root to build against, and nothing of this project's. The
# program built with it (scripts/test.sh) shows that the project needs no more
# than this; pkg-config is pointed at the root from the environment.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR arm)
set(CMAKE_C_COMPILER arm-linux-gnueabi-gcc)
set(CMAKE_CXX_COMPILER arm-linux-gnueabi-g++)
set(CMAKE_SYSROOT ${CMAKE_CURRENT_LIST_DIR}/../../build/arm-sysroot)
