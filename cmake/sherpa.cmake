# sherpa-onnx's C library and onnxruntime from the pinned npm package that scripts/setup fetches.
# The package has no header: speech/sherpa_abi.h declares what we call.
set(DORVO_SHERPA_DIR "${CMAKE_SOURCE_DIR}/third_party/sherpa/node_modules/sherpa-onnx-linux-x64")
if(EXISTS "${DORVO_SHERPA_DIR}/libsherpa-onnx-c-api.so" AND EXISTS "${DORVO_SHERPA_DIR}/libonnxruntime.so")
    add_library(Sherpa::OnnxRuntime SHARED IMPORTED)
    set_target_properties(Sherpa::OnnxRuntime PROPERTIES IMPORTED_LOCATION "${DORVO_SHERPA_DIR}/libonnxruntime.so"
        IMPORTED_SONAME libonnxruntime.so)
    add_library(Sherpa::CApi SHARED IMPORTED)
    set_target_properties(Sherpa::CApi PROPERTIES IMPORTED_LOCATION "${DORVO_SHERPA_DIR}/libsherpa-onnx-c-api.so"
        IMPORTED_SONAME libsherpa-onnx-c-api.so INTERFACE_LINK_LIBRARIES Sherpa::OnnxRuntime)
else()
    message(WARNING "sherpa-onnx not found in ${DORVO_SHERPA_DIR}: run scripts/setup; no on-device recognition")
endif()
