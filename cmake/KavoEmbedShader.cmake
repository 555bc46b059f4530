# Compiles one GLSL shader to SPIR-V, checks the module with spirv-val and writes a C++ source
# that carries both: "<NAME>GLSL" (the text) and "<NAME>SPIRV" / "<NAME>SPIRVSize" (the words).
# Run as: cmake -DGLSLANG=... -DSPIRV_VAL=... -DSOURCE=... -DNAME=... -DOUTPUT=... -P this file
execute_process(COMMAND "${GLSLANG}" -V --target-env vulkan1.0 -o "${OUTPUT}.spv" "${SOURCE}"
  RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE out)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "glslangValidator failed on ${SOURCE}:\n${out}")
endif()
execute_process(COMMAND "${SPIRV_VAL}" --target-env vulkan1.0 "${OUTPUT}.spv"
  RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE out)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "spirv-val rejects the module of ${SOURCE}:\n${out}")
endif()
file(READ "${OUTPUT}.spv" hex HEX)
string(LENGTH "${hex}" hexlen)
math(EXPR bytes "${hexlen} / 2")
# SPIR-V words are little-endian in the file; each becomes one 0x........ literal.
string(REGEX MATCHALL "........" words "${hex}")
set(body "")
foreach(w ${words})
  string(SUBSTRING "${w}" 0 2 b0)
  string(SUBSTRING "${w}" 2 2 b1)
  string(SUBSTRING "${w}" 4 2 b2)
  string(SUBSTRING "${w}" 6 2 b3)
  string(APPEND body "0x${b3}${b2}${b1}${b0}u,")
endforeach()
file(READ "${SOURCE}" text)
file(WRITE "${OUTPUT}" "// Generated from ${SOURCE} at build time.\n#include <cstdint>\n"
  "extern const char* const ${NAME}GLSL;\nconst char* const ${NAME}GLSL = R\"glsl(${text})glsl\";\n"
  "extern const uint32_t ${NAME}SPIRV[];\nconst uint32_t ${NAME}SPIRV[] = {${body}};\n"
  "extern const int32_t ${NAME}SPIRVSize;\nconst int32_t ${NAME}SPIRVSize = ${bytes};\n")
