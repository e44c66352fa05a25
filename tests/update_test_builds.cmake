# The updater over https, in tests only.
#
# Everything these tests trust is made at configure time in the build
# folder and never committed (tests/support/make-update-test-identity): a
# certificate authority, a server certificate for 127.0.0.1, and a minisign
# key pair whose secret half the tests sign packages with.
#
# The end-to-end check needs the real program pointing at a loopback
# endpoint, so two variants are linked from the program's own objects; only
# update_build_values.cpp is compiled again with their values. Its object
# comes before the libraries on the link line, so the linker never takes
# the copy inside velmora_desktop. One variant reports the normal version;
# the other reports 1.0.1 and is the package the check serves.
set(VELMORA_UPDATE_TEST_DIR ${CMAKE_BINARY_DIR}/update-test-identity)
# Each build folder has a default port of its own (below the kernel's
# ephemeral range, where outgoing connections take theirs), so that build
# folders checked side by side on one machine do not contend for one port;
# two runs in one build folder still do.
string(MD5 build_folder_hash "${CMAKE_BINARY_DIR}")
string(SUBSTRING "${build_folder_hash}" 0 4 build_folder_hash)
math(EXPR default_update_test_port "20000 + 0x${build_folder_hash} % 12000")
set(VELMORA_UPDATE_TEST_PORT ${default_update_test_port} CACHE STRING
  "Test builds: the fixed loopback port of the updater's end-to-end server")

execute_process(
  COMMAND ${CMAKE_CURRENT_SOURCE_DIR}/support/make-update-test-identity ${VELMORA_UPDATE_TEST_DIR}
  RESULT_VARIABLE identity_failed
  ERROR_VARIABLE identity_errors)
if(identity_failed)
  message(WARNING "The updater's https tests are left out: no test identity "
    "(openssl and minisign are needed; scripts/install-deps installs them): ${identity_errors}")
  set(VELMORA_UPDATE_TEST_IDENTITY FALSE)
  return()
endif()
set(VELMORA_UPDATE_TEST_IDENTITY TRUE)
# A wiped folder is made again at the next build.
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS
  ${VELMORA_UPDATE_TEST_DIR}/minisign.pub ${VELMORA_UPDATE_TEST_DIR}/server.pem)
file(READ ${VELMORA_UPDATE_TEST_DIR}/minisign.pub.base64 VELMORA_UPDATE_TEST_PUBLIC_KEY)
string(STRIP "${VELMORA_UPDATE_TEST_PUBLIC_KEY}" VELMORA_UPDATE_TEST_PUBLIC_KEY)

if(NOT TARGET velmora-downloader)
  return()
endif()
set(desktop_dir ${PROJECT_SOURCE_DIR}/apps/desktop)
function(velmora_update_test_program target)
  add_executable(${target} ${desktop_dir}/shell/main.cpp ${desktop_dir}/update/update_build_values.cpp)
  target_link_libraries(${target} PRIVATE velmora_shell velmora_page_assets)
  target_compile_definitions(${target} PRIVATE
    "VELMORA_UPDATE_PLATFORM=\"${VELMORA_UPDATE_PLATFORM}\""
    "VELMORA_TEST_UPDATE_ENDPOINT=\"https://127.0.0.1:${VELMORA_UPDATE_TEST_PORT}/update.json\""
    "VELMORA_TEST_UPDATE_PUBLIC_KEY=\"${VELMORA_UPDATE_TEST_PUBLIC_KEY}\""
    "VELMORA_TEST_UPDATE_CA_FILE=\"${VELMORA_UPDATE_TEST_DIR}/ca.pem\""
    ${ARGN})
  # Stripped: the check copies one and serves the other gzipped.
  target_link_options(${target} PRIVATE -s)
  velmora_warnings(${target})
endfunction()
velmora_update_test_program(velmora-downloader-update-test)
velmora_update_test_program(velmora-downloader-update-next "VELMORA_TEST_VERSION=\"1.0.1\"")
