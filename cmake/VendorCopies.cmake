# Lays the npm library copies out under the paths /oc/vendor/ serves them at,
# and writes fonts/fonts.css from the published font packages.
# Run with -DMODULES=<vendor/node_modules> -DOUT=<static/vendor> -DSTAMP=<file>.
cmake_minimum_required(VERSION 3.25)

foreach(required MODULES OUT STAMP)
  if(NOT DEFINED ${required})
    message(FATAL_ERROR "VendorCopies: ${required} not given")
  endif()
endforeach()

# The packages come from npm at the versions of vendor/package-lock.json.
get_filename_component(vendor_dir "${MODULES}" DIRECTORY)
if(NOT EXISTS "${MODULES}" OR "${vendor_dir}/package-lock.json" IS_NEWER_THAN "${MODULES}")
  execute_process(COMMAND npm ci --no-audit --no-fund --loglevel=error WORKING_DIRECTORY "${vendor_dir}"
                  RESULT_VARIABLE npm_result)
  if(NOT npm_result EQUAL 0)
    message(FATAL_ERROR "VendorCopies: npm ci failed in ${vendor_dir}")
  endif()
  file(TOUCH "${MODULES}")
endif()

file(REMOVE_RECURSE "${OUT}")
file(MAKE_DIRECTORY "${OUT}")

function(copy_into target)
  file(MAKE_DIRECTORY "${OUT}/${target}")
  foreach(source ${ARGN})
    if(NOT EXISTS "${MODULES}/${source}")
      message(FATAL_ERROR "VendorCopies: ${MODULES}/${source} missing; run scripts/setup")
    endif()
    file(COPY "${MODULES}/${source}" DESTINATION "${OUT}/${target}")
  endforeach()
endfunction()

copy_into(highlightjs @highlightjs/cdn-assets/highlight.min.js @highlightjs/cdn-assets/styles
          @highlightjs/cdn-assets/LICENSE)
copy_into(marked marked/marked.min.js marked/LICENSE.md)
copy_into(fontawesome @fortawesome/fontawesome-free/css @fortawesome/fontawesome-free/webfonts
          @fortawesome/fontawesome-free/LICENSE.txt)
copy_into(katex katex/dist/katex.min.css katex/dist/katex.min.js katex/dist/contrib katex/dist/fonts katex/LICENSE)
copy_into(easymde easymde/dist/easymde.min.css easymde/dist/easymde.min.js easymde/LICENSE)

# fonts.css: the package's own face rules for each weight, font files beside it.
set(fonts_css "/* Inter 300-600 and JetBrains Mono 400-500, from the @fontsource packages. */\n")
file(MAKE_DIRECTORY "${OUT}/fonts/files")
foreach(face "inter:300;400;500;600" "jetbrains-mono:400;500")
  string(REPLACE ":" ";" parts "${face}")
  list(POP_FRONT parts family)
  foreach(weight ${parts})
    set(sheet "${MODULES}/@fontsource/${family}/${weight}.css")
    if(NOT EXISTS "${sheet}")
      message(FATAL_ERROR "VendorCopies: ${sheet} missing; run scripts/setup")
    endif()
    file(READ "${sheet}" rules)
    string(APPEND fonts_css "${rules}\n")
    file(GLOB files "${MODULES}/@fontsource/${family}/files/${family}-*-${weight}-normal.woff*")
    file(COPY ${files} DESTINATION "${OUT}/fonts/files")
  endforeach()
  file(COPY "${MODULES}/@fontsource/${family}/LICENSE" DESTINATION "${OUT}/fonts/files")
  file(RENAME "${OUT}/fonts/files/LICENSE" "${OUT}/fonts/files/LICENSE-${family}")
endforeach()
file(WRITE "${OUT}/fonts/fonts.css" "${fonts_css}")
file(TOUCH "${STAMP}")
