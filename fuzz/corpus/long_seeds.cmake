# Seeds at the long edges of the item reader and the extraction, too big to keep as files:
# written by the fuzz build into OUT/<target>/ (cmake -DOUT=dir -P long_seeds.cmake), which
# run_fuzzers.sh hands to each target beside corpus/<target>/.
#
# The edges: a text holds at most 32,767 bytes, so a field of the list file may have 32,766
# bytes and a line of a data file 32,767 with its LF. Each seed has the longest size that fits
# and the first that does not, with the bytes around it that change the outcome: the line
# end, an unfinished last line, and the end mark (Ctrl-Z) after a long line.
if(NOT OUT)
  message(FATAL_ERROR "usage: cmake -DOUT=dir -P long_seeds.cmake")
endif()

string(ASCII 26 ctrl_z)

# write_seed(target name text...): the seed OUT/target/name, made of the texts joined.
function(write_seed target name)
  string(CONCAT content ${ARGN})
  file(WRITE "${OUT}/${target}/${name}" "${content}")
endfunction()

# `text` of n bytes: repeated `fill`, then cut to n.
function(filled var fill n)
  string(LENGTH "${fill}" fill_length)
  math(EXPR copies "${n} / ${fill_length} + 1")
  string(REPEAT "${fill}" ${copies} text)
  string(SUBSTRING "${text}" 0 ${n} text)
  set(${var} "${text}" PARENT_SCOPE)
endfunction()

# The item reader: the first byte picks the size of one of the buffers ('A': 7 bytes), the
# rest is the list file. A field of 32,766 bytes is an item; one more byte is error 5. A quoted
# field counts its opening quote; trailing blanks count in the field though not in the item.
filled(name_32766 "LONGNAME" 32766)
filled(name_32767 "LONGNAME" 32767)
filled(name_40000 "LONGNAME" 40000)
filled(name_32765 "LONGNAME" 32765)
filled(name_32760 "LONGNAME" 32760)
write_seed(item_reader item_32766 "A" "${name_32766}" "\r\nAB\r\n")
write_seed(item_reader item_32766_end_mark "A" "${name_32766}" "${ctrl_z}AB\r\n")
write_seed(item_reader item_32767 "A" "${name_32767}" "\r\nAB\r\n")
write_seed(item_reader item_40000 "A" "AB,${name_40000}\r\n")
write_seed(item_reader quoted_32766 "A" "\"${name_32765}\",AB\r\n")
write_seed(item_reader quoted_32767 "A" "\"${name_32766}\"\r\n")
write_seed(item_reader trailing_blanks_32767 "A" "${name_32760}       \r\nAB\r\n")

# The extraction: 9 header bytes, then the data file. Header: date format 1 ('4') or 2 ('1'),
# maximum days 74 ('0' 'Z'), no padding ('0' in byte 6).
set(format_1 "40Z000000")
set(format_2 "10Z000000")
set(before "20060612,1.25,1.30\n")
set(after "20060614,3.25,3.30\n")
# A dated line of n bytes in all, ended by `line_end`.
function(long_line var n line_end)
  string(LENGTH "${line_end}" end_length)
  math(EXPR fill "${n} - 9 - ${end_length}")
  filled(text "1.25,1.30," ${fill})
  set(${var} "20060613,${text}${line_end}" PARENT_SCOPE)
endfunction()
long_line(lf_32767 32767 "\n")
long_line(lf_32768 32768 "\n")
long_line(crlf_32767 32767 "\r\n")
long_line(crlf_32768 32768 "\r\n")
long_line(open_32767 32767 "")
long_line(open_32768 32768 "")
write_seed(extraction line_32767_lf "${format_2}" "${before}${lf_32767}${after}")
write_seed(extraction line_32768_lf "${format_1}" "${before}${lf_32768}${after}")
write_seed(extraction line_32767_crlf "${format_1}" "${before}${crlf_32767}${after}")
write_seed(extraction line_32768_crlf "${format_2}" "${before}${crlf_32768}${after}")
write_seed(extraction unfinished_32767 "${format_2}" "${before}${open_32767}")
write_seed(extraction unfinished_32768 "${format_1}" "${before}${open_32768}")
write_seed(extraction end_mark_after_line "${format_2}" "${before}${lf_32767}${ctrl_z}${after}")
write_seed(extraction end_mark_after_unfinished "${format_1}"
           "${before}${open_32767}${ctrl_z}${after}")
