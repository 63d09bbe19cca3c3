set(INSTALLER_RESOURCES
    ${CMAKE_SOURCE_DIR}/resources/Montserrat-Regular.ttf
    ${CMAKE_SOURCE_DIR}/resources/Montserrat-Medium.ttf
    ${CMAKE_SOURCE_DIR}/resources/BrontaqLogo.png
    ${CMAKE_SOURCE_DIR}/resources/icon.png
    ${CMAKE_SOURCE_DIR}/resources/LICENSE.txt)

juce_add_binary_data(installer_resources
    NAMESPACE BinaryData
    HEADER_NAME BinaryData.h
    SOURCES ${INSTALLER_RESOURCES})
set_target_properties(installer_resources PROPERTIES POSITION_INDEPENDENT_CODE ON)

# JUCE's generator step depends only on its list of file names; make it run again when a
# resource's content changes (the first output names the step).
add_custom_command(
    OUTPUT ${CMAKE_CURRENT_BINARY_DIR}/juce_binarydata_installer_resources/JuceLibraryCode/BinaryData1.cpp
    DEPENDS ${INSTALLER_RESOURCES}
    APPEND)
