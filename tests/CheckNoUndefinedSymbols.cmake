# cmake -DNM=<nm> -DREADELF=<readelf> -DOBJECTS=<object>[;<object>...] -P CheckNoUndefinedSymbols.cmake
# Fails, naming them, when the objects reference any symbol they do not define, or (with READELF) hold
# writable data: the code of the storage read broker runs where only its own object's code and
# constants are left (StorageRead/Broker/KBrokerProgram.h).
foreach(object IN LISTS OBJECTS)
  execute_process(COMMAND "${NM}" -u "${object}" RESULT_VARIABLE result OUTPUT_VARIABLE undefined
    ERROR_VARIABLE error)
  if(NOT result EQUAL 0)
    message(FATAL_ERROR "${NM} -u ${object} failed: ${error}")
  endif()
  string(STRIP "${undefined}" undefined)
  if(NOT undefined STREQUAL "")
    message(FATAL_ERROR "${object} references symbols it does not define:\n${undefined}")
  endif()
  if(READELF)
    execute_process(COMMAND "${READELF}" -SW "${object}" RESULT_VARIABLE result OUTPUT_VARIABLE sections
      ERROR_VARIABLE error)
    if(NOT result EQUAL 0)
      message(FATAL_ERROR "${READELF} -SW ${object} failed: ${error}")
    endif()
    string(REPLACE "\n" ";" lines "${sections}")
    foreach(line IN LISTS lines)
      # [Nr] Name Type Address Off Size ES Flg ...
      if(line MATCHES "^ *\\[ *[0-9]+\\] +([^ ]+) +[A-Z_0-9]+ +[0-9a-f]+ +[0-9a-f]+ +([0-9a-f]+) +[0-9a-f]+ +([A-Za-z]+) ")
        set(name "${CMAKE_MATCH_1}")
        set(size "${CMAKE_MATCH_2}")
        set(flags "${CMAKE_MATCH_3}")
        if(flags MATCHES "W" AND flags MATCHES "A" AND NOT size MATCHES "^0+$")
          message(FATAL_ERROR "${object} holds writable data (section ${name}, 0x${size} bytes)")
        endif()
      endif()
    endforeach()
  endif()
  message(STATUS "${object}: no undefined symbol, no writable data")
endforeach()
