juce_add_binary_data(installer_resources
    NAMESPACE BinaryData
    HEADER_NAME BinaryData.h
    SOURCES
        ${CMAKE_SOURCE_DIR}/resources/Montserrat-Regular.ttf
        ${CMAKE_SOURCE_DIR}/resources/Montserrat-Medium.ttf
        ${CMAKE_SOURCE_DIR}/resources/BrontaqLogo.png
        ${CMAKE_SOURCE_DIR}/resources/icon.png
        ${CMAKE_SOURCE_DIR}/resources/LICENSE.txt)
set_target_properties(installer_resources PROPERTIES POSITION_INDEPENDENT_CODE ON)
