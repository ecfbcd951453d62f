# One case of the programs' test (CMakeLists.txt beside it): cmake -DCASE=... -P this file.
string(REPLACE "|" ";" EMULATOR "${EMULATOR}")

# Runs `program` with `args` under the emulator, in `dir`, into out, err and code.
function(run_program dir program)
  execute_process(COMMAND ${EMULATOR} ${program} ${ARGN} WORKING_DIRECTORY ${dir}
    OUTPUT_VARIABLE out ERROR_VARIABLE err RESULT_VARIABLE code)
  set(out "${out}" PARENT_SCOPE)
  set(err "${err}" PARENT_SCOPE)
  set(code "${code}" PARENT_SCOPE)
endfunction()

function(expect_equal what actual expected)
  if(NOT "${actual}" STREQUAL "${expected}")
    message(FATAL_ERROR "${what}:\n[${actual}]\nwanted:\n[${expected}]")
  endif()
endfunction()

# The usage without its first line, which names the program as it was started, and with the
# folder of the configuration's default (the program's own, on either system) left out.
function(usage_flags text result)
  string(FIND "${text}" "\n" first_end)
  math(EXPR after "${first_end} + 1")
  string(SUBSTRING "${text}" ${after} -1 flags)
  string(REGEX REPLACE "\\(default \"[^\"\n]*[/\\]launcher\\.json\"\\)"
    "(default \"<beside the program>/launcher.json\")" flags "${flags}")
  set(${result} "${flags}" PARENT_SCOPE)
endfunction()

file(REMOVE_RECURSE ${WORK}/${CASE})
file(MAKE_DIRECTORY ${WORK}/${CASE})
set(dir ${WORK}/${CASE})

if(CASE MATCHES "^Launcher(Version|Help)MatchesLinux$")
  if(NOT EXISTS "${LINUX_LAUNCHER}")
    message(FATAL_ERROR "the Linux tree's launcher is missing: ${LINUX_LAUNCHER}")
  endif()
  if(CASE STREQUAL "LauncherVersionMatchesLinux")
    set(flag -version)
  else()
    set(flag -h)
  endif()
  execute_process(COMMAND ${LINUX_LAUNCHER} ${flag} WORKING_DIRECTORY ${dir}
    OUTPUT_VARIABLE linux_out ERROR_VARIABLE linux_err RESULT_VARIABLE linux_code)
  run_program(${dir} ${LAUNCHER} ${flag})
  expect_equal("${flag} exit status" "${code}" "${linux_code}")
  expect_equal("${flag} standard output" "${out}" "${linux_out}")
  if(flag STREQUAL "-h")
    usage_flags("${err}" windows_flags)
    usage_flags("${linux_err}" linux_flags)
    expect_equal("-h flags" "${windows_flags}" "${linux_flags}")
  else()
    expect_equal("${flag} standard error" "${err}" "${linux_err}")
  endif()
elseif(CASE STREQUAL "DesktopStartWithoutADisplaySaysItsWindowFailed")
  # The tests' wine server has no X display: the window cannot be made, and the start says so
  # in one line instead of waiting for a window nobody sees.
  run_program(${dir} ${LAUNCHER} -config missing.json)
  expect_equal("exit status" "${code}" "1")
  expect_equal("standard error" "${err}" "create launcher window failed\n")
  expect_equal("standard output" "${out}" "")
elseif(CASE STREQUAL "BootstrapRefusesATamperedBuild")
  get_filename_component(bootstrap_dir ${BOOTSTRAP} DIRECTORY)
  file(COPY ${BOOTSTRAP} ${bootstrap_dir}/app DESTINATION ${dir})
  get_filename_component(bootstrap_name ${BOOTSTRAP} NAME)
  # Intact: the launcher runs and says what is wrong with its configuration.
  run_program(${dir} ${dir}/${bootstrap_name} -action check -config missing.json)
  expect_equal("intact exit status" "${code}" "1")
  if(NOT err MATCHES "^launcher is not configured: ")
    message(FATAL_ERROR "the intact build's launcher did not run:\n${err}")
  endif()
  # One byte more in the launcher: bootstrap refuses to start it.
  file(GLOB entry ${dir}/app/*.exe)
  file(APPEND ${entry} "x")
  run_program(${dir} ${dir}/${bootstrap_name} -action check -config missing.json)
  expect_equal("tampered exit status" "${code}" "1")
  expect_equal("tampered standard error" "${err}"
    "no healthy launcher payload; reinstall the launcher (game data is untouched)\n")
elseif(CASE STREQUAL "PackageIsReproducibleAndRunsWhereItIsUnpacked")
  # The zip players download, made twice from this tree: the same bytes.
  file(WRITE ${dir}/launcher.json
    "{\"metadata_url\":\"https://example.invalid/metadata\",\"targets_url\":\"https://example.invalid/targets\",\"trusted_root\":\"root.json\"}")
  file(WRITE ${dir}/root.json "{}")
  foreach(out out1 out2)
    execute_process(COMMAND ${SOURCE}/scripts/package --platform windows-amd64
      --config ${dir}/launcher.json --root ${dir}/root.json --build-dir ${BUILD} ${dir}/${out}
      OUTPUT_VARIABLE zip_${out} ERROR_VARIABLE package_err RESULT_VARIABLE package_code)
    expect_equal("package exit status (${package_err})" "${package_code}" "0")
    string(STRIP "${zip_${out}}" zip_${out})
  endforeach()
  if(NOT zip_out1 MATCHES "/talmora-launcher-[^/]+-windows-amd64\\.zip$")
    message(FATAL_ERROR "unexpected package name ${zip_out1}")
  endif()
  file(SHA256 ${zip_out1} first)
  file(SHA256 ${zip_out2} second)
  expect_equal("the second package's digest" "${second}" "${first}")
  # Unpacked anywhere, bootstrap verifies the build beside it and starts it from there.
  file(MAKE_DIRECTORY ${dir}/unpacked)
  execute_process(COMMAND ${CMAKE_COMMAND} -E tar xf ${zip_out1} WORKING_DIRECTORY ${dir}/unpacked
    RESULT_VARIABLE unzip_code)
  expect_equal("unpacking" "${unzip_code}" "0")
  set(home ${dir}/unpacked/talmora-launcher)
  foreach(file bootstrap.exe launcher.json root.json README.txt app/talmora-launcher-ui.exe
      app/UI-NOTICES.txt app/bundle.json)
    if(NOT EXISTS ${home}/${file})
      message(FATAL_ERROR "the package lacks ${file}")
    endif()
  endforeach()
  run_program(${home} ${LAUNCHER} -version)
  set(launcher_version "${out}")
  run_program(${home} ${home}/bootstrap.exe -version)
  expect_equal("bootstrap -version exit status (${err})" "${code}" "0")
  expect_equal("bootstrap -version" "${out}" "${launcher_version}")
  if(NOT EXISTS ${home}/.launcher/boot.lock)
    message(FATAL_ERROR "bootstrap kept its records elsewhere than where it was unpacked")
  endif()
else()
  message(FATAL_ERROR "unknown case ${CASE}")
endif()
