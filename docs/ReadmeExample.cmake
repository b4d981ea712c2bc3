# cmake -DREADME=... -DFILES="a;b" -P ReadmeExample.cmake
# Fails unless every file appears in README word for word, as a fenced block:
# the example README prints is the one scripts/package compiles and runs.
file(READ ${README} readme)
foreach(path IN LISTS FILES)
  file(READ ${path} content)
  string(FIND "${readme}" "\n${content}```\n" at)
  if(at EQUAL -1)
    message(SEND_ERROR "README does not print ${path} as it is")
  endif()
endforeach()
