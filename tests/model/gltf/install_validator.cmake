# Installs the glTF validator with npm into PREFIX. Never fails the build: the
# tests that need the validator fail instead, pointing at the log written here.
file(MAKE_DIRECTORY "${PREFIX}")
execute_process(COMMAND "${NPM}" install --prefix "${PREFIX}" --no-audit --no-fund "gltf-validator@${VERSION}"
                RESULT_VARIABLE result OUTPUT_FILE "${PREFIX}/npm-install.log" ERROR_FILE "${PREFIX}/npm-install.log")
if(NOT result EQUAL 0)
  message(WARNING "npm could not install gltf-validator (${result}); see ${PREFIX}/npm-install.log")
endif()
