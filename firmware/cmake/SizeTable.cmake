# Gathers the size reports of the images into one table.
set(table "image flash-used flash-free-below-bootloader ram-static ram\n")
foreach(r IN LISTS REPORTS)
  file(READ ${r} line)
  string(APPEND table "${line}")
endforeach()
file(WRITE ${OUT} "${table}")
