# Writes a C++ source holding the DIALOGEX template of a resource script as
# the table FindDialogTemplate returns, for the backends that lay the dialog
# out themselves; the script stays the one description of the dialog.
# cmake -DRC=update_dialog.rc -DOUTPUT=table.cpp -P dialog_template_table.cmake
#
# It reads the statements the script uses and refuses every other one, so
# that nothing Windows shows is silently left out of the table. Ids and
# style names are written as they are (DLG_ before each style name): the
# compiler resolves them through gui/resource.h and update_dialog_template.h.
if(NOT RC OR NOT OUTPUT)
  message(FATAL_ERROR "dialog_template_table.cmake: RC and OUTPUT are required")
endif()

function(fail text)
  message(FATAL_ERROR "${RC}:${line_no}: ${text}")
endfunction()

# "A | B" to "DLG_A | DLG_B"; the defaults the statement implies go first.
function(styles out expr)
  set(names ${ARGN})
  string(REPLACE "|" ";" parts "${expr}")
  foreach(part IN LISTS parts)
    string(STRIP "${part}" part)
    if(NOT part MATCHES "^[A-Z][A-Z0-9_]*$")
      fail("style '${part}' is not a plain style name")
    endif()
    list(APPEND names ${part})
  endforeach()
  list(REMOVE_DUPLICATES names)
  list(TRANSFORM names PREPEND DLG_)
  list(JOIN names " | " joined)
  set(${out} "${joined}" PARENT_SCOPE)
endfunction()

function(check_number value)
  if(NOT value MATCHES "^-?[0-9]+$")
    fail("'${value}' is not a decimal number")
  endif()
endfunction()

function(check_id value)
  if(NOT value MATCHES "^([A-Za-z_][A-Za-z0-9_]*|[0-9]+)$")
    fail("'${value}' is not an id")
  endif()
endfunction()

# A quoted text of printable ASCII, without the script's escapes.
function(check_text value)
  if(value MATCHES "[^ -~]" OR value MATCHES "[\"\\\\]")
    fail("text \"${value}\" has a character the table does not take")
  endif()
endfunction()

file(READ "${RC}" content)
if(content MATCHES "[][;]")
  message(FATAL_ERROR "${RC}: ';', '[' and ']' are not read by this generator")
endif()
string(REPLACE "\r" "" content "${content}")
string(REPLACE "\n" ";" lines "${content}")

set(line_no 0)
set(dialog_id "")
set(in_body FALSE)
set(body_done FALSE)
set(items "")
set(item_count 0)
foreach(line IN LISTS lines)
  math(EXPR line_no "${line_no} + 1")
  string(STRIP "${line}" line)
  # The includes name the ids; any other directive could hide a statement.
  if(line STREQUAL "" OR line MATCHES "^(//|#include |LANGUAGE )")
    continue()
  endif()
  if(in_body)
    if(line STREQUAL "END")
      set(in_body FALSE)
      set(body_done TRUE)
      continue()
    endif()
    if(NOT line MATCHES "^(DEFPUSHBUTTON|PUSHBUTTON|LTEXT|CONTROL) +\"([^\"]*)\" *, *(.*)$")
      fail("'${line}' is not a control statement this generator reads")
    endif()
    set(keyword ${CMAKE_MATCH_1})
    set(text "${CMAKE_MATCH_2}")
    check_text("${text}")
    string(REPLACE "," ";" fields "${CMAKE_MATCH_3}")
    list(TRANSFORM fields STRIP)
    list(LENGTH fields field_count)
    if(keyword STREQUAL "CONTROL")
      # id, class, style, x, y, cx, cy
      if(NOT field_count EQUAL 7)
        fail("CONTROL needs text, id, class, style, x, y, cx, cy and no extended style")
      endif()
      list(GET fields 1 class)
      list(GET fields 2 style)
      list(REMOVE_AT fields 1 2)
      string(TOLOWER "${class}" class)
      if(class STREQUAL "\"button\"")
        set(class DLG_CLASS_BUTTON)
      elseif(class STREQUAL "\"static\"")
        set(class DLG_CLASS_STATIC)
      elseif(class STREQUAL "\"msctls_progress32\"")
        set(class DLG_CLASS_PROGRESS)
      else()
        fail("class ${class} is not one the dialog backends know")
      endif()
      styles(style "${style}" WS_CHILD WS_VISIBLE)
    else()
      # id, x, y, cx, cy [, style]
      if(NOT field_count EQUAL 5 AND NOT field_count EQUAL 6)
        fail("${keyword} needs text, id, x, y, cx, cy and at most a style")
      endif()
      set(extra "")
      if(field_count EQUAL 6)
        list(POP_BACK fields extra)
      endif()
      if(keyword STREQUAL "DEFPUSHBUTTON")
        set(class DLG_CLASS_BUTTON)
        set(implied BS_DEFPUSHBUTTON WS_TABSTOP)
      elseif(keyword STREQUAL "PUSHBUTTON")
        set(class DLG_CLASS_BUTTON)
        set(implied BS_PUSHBUTTON WS_TABSTOP)
      else()
        set(class DLG_CLASS_STATIC)
        set(implied SS_LEFT WS_GROUP)
      endif()
      styles(style "${extra}" WS_CHILD WS_VISIBLE ${implied})
    endif()
    list(GET fields 0 id)
    check_id("${id}")
    list(SUBLIST fields 1 4 rect)
    foreach(value IN LISTS rect)
      check_number("${value}")
    endforeach()
    list(JOIN rect ", " rect)
    string(APPEND items "    {${id}, ${class}, L\"${text}\", ${rect},\n     ${style}},\n")
    math(EXPR item_count "${item_count} + 1")
  elseif(line MATCHES "^([A-Za-z_][A-Za-z0-9_]*|[0-9]+) +DIALOGEX +(.*)$")
    if(NOT dialog_id STREQUAL "")
      fail("a second dialog; the table holds one")
    endif()
    set(dialog_id ${CMAKE_MATCH_1})
    string(REPLACE "," ";" dialog_rect "${CMAKE_MATCH_2}")
    list(TRANSFORM dialog_rect STRIP)
    list(LENGTH dialog_rect count)
    if(NOT count EQUAL 4)
      fail("DIALOGEX needs x, y, cx, cy and no help id")
    endif()
    foreach(value IN LISTS dialog_rect)
      check_number("${value}")
    endforeach()
    list(JOIN dialog_rect ", " dialog_rect)
  elseif(dialog_id STREQUAL "" OR body_done)
    fail("'${line}' is outside the dialog's statements")
  elseif(line MATCHES "^STYLE +(.*)$")
    # The resource compiler adds these two for the CAPTION and FONT statements.
    styles(dialog_style "${CMAKE_MATCH_1} | DS_SETFONT | WS_CAPTION")
  elseif(line MATCHES "^CAPTION +\"([^\"]*)\"$")
    set(caption "${CMAKE_MATCH_1}")
    check_text("${caption}")
  elseif(line MATCHES "^FONT +([0-9]+) *, *\"([^\"]*)\" *(, *([0-9]+) *, *([0-9]+) *(, *(0x[0-9A-Fa-f]+|[0-9]+))?)?$")
    # Point size and face; the table has no weight or italic to carry.
    set(point_size ${CMAKE_MATCH_1})
    set(font_name "${CMAKE_MATCH_2}")
    check_text("${font_name}")
    if(CMAKE_MATCH_4 GREATER 0 OR CMAKE_MATCH_5 GREATER 0)
      fail("the font's weight and italic must be 0")
    endif()
  elseif(line STREQUAL "BEGIN")
    set(in_body TRUE)
  else()
    fail("'${line}' is not a dialog statement this generator reads")
  endif()
endforeach()

if(dialog_id STREQUAL "" OR NOT body_done)
  message(FATAL_ERROR "${RC}: no complete DIALOGEX ... BEGIN ... END")
endif()
if(NOT DEFINED dialog_style OR NOT DEFINED caption OR NOT DEFINED font_name)
  message(FATAL_ERROR "${RC}: the dialog needs STYLE, CAPTION and FONT")
endif()
if(item_count EQUAL 0)
  message(FATAL_ERROR "${RC}: the dialog has no controls")
endif()

get_filename_component(rc_name "${RC}" NAME)
file(WRITE "${OUTPUT}" "// Generated by gui/dialog_template_table.cmake from ${rc_name}. Do not edit.
#include \"gui/update_dialog_template.h\"

#include \"gui/resource.h\"

namespace {

// In the script's order, which is also the tab order.
const DLG_ITEM_TEMPLATE g_items[] = {
${items}};

const DLG_TEMPLATE g_dialog = {
    ${dialog_id}, L\"${caption}\", ${dialog_rect},
    ${dialog_style},
    L\"${font_name}\", ${point_size}, g_items, ${item_count},
};

} // namespace

const DLG_TEMPLATE* FindDialogTemplate(int nTemplateId) {
    return nTemplateId == ${dialog_id} ? &g_dialog : nullptr;
}
")
