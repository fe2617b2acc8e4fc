# Runs the known-answer generator into an empty folder and fails unless it wrote exactly the
# checked-in files of both folders, byte for byte. Besides what the generator writes, the
# known-answer folder may hold its .gitattributes, and the format folder holds its
# fixtures.json and the compressed fixtures, which the program's own compressor made.
foreach(variable GENERATOR OUTPUT KNOWN_ANSWER FORMAT)
    if(NOT DEFINED ${variable})
        message(FATAL_ERROR "${variable} is not set")
    endif()
endforeach()

file(REMOVE_RECURSE "${OUTPUT}")
# EMULATOR runs a generator built for another system (Wine for the Windows build).
execute_process(
    COMMAND ${EMULATOR} "${GENERATOR}" "${OUTPUT}/known_answer" "${OUTPUT}/format"
    RESULT_VARIABLE result)
if(NOT result EQUAL 0)
    message(FATAL_ERROR "the generator failed: ${result}")
endif()

# Fails unless WRITTEN holds exactly the files of CHECKED_IN, less those whose names match
# NOT_GENERATED, with the same bytes. Returns the number of files compared in COUNT.
function(compare_folder written_folder checked_in_folder not_generated count_variable)
    file(GLOB written LIST_DIRECTORIES true RELATIVE "${written_folder}" "${written_folder}/*")
    file(GLOB stored LIST_DIRECTORIES true RELATIVE "${checked_in_folder}"
        "${checked_in_folder}/*")
    list(FILTER stored EXCLUDE REGEX "${not_generated}")
    list(SORT written)
    list(SORT stored)
    if(NOT written STREQUAL stored)
        message(FATAL_ERROR "the generator wrote\n  ${written}\nbut ${checked_in_folder} holds\n"
                            "  ${stored}")
    endif()

    set(different)
    foreach(name IN LISTS written)
        execute_process(
            COMMAND "${CMAKE_COMMAND}" -E compare_files "${written_folder}/${name}"
                "${checked_in_folder}/${name}"
            RESULT_VARIABLE result)
        if(NOT result EQUAL 0)
            list(APPEND different "${name}")
        endif()
    endforeach()
    if(different)
        message(FATAL_ERROR
            "regenerated files differ from the checked-in ones in ${checked_in_folder}: "
            "${different}")
    endif()
    list(LENGTH written count)
    set(${count_variable} ${count} PARENT_SCOPE)
endfunction()

compare_folder("${OUTPUT}/known_answer" "${KNOWN_ANSWER}" "^\\.gitattributes$" known_answer_count)
compare_folder("${OUTPUT}/format" "${FORMAT}" "^(fixtures\\.json|zstd-.*\\.zst)$" format_count)
message(STATUS "${known_answer_count} known-answer and ${format_count} format files match the "
               "checked-in ones")
