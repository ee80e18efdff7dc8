# Flags every target of the project shares.
add_library(sorvane_defaults INTERFACE)
target_compile_definitions(sorvane_defaults INTERFACE QT_NO_KEYWORDS)
target_compile_options(sorvane_defaults INTERFACE -Wall -Wextra -Wpedantic -Wshadow -Wnon-virtual-dtor
    -Wold-style-cast -Wcast-align -Wunused -Woverloaded-virtual -Wnull-dereference -Wformat=2
    -Wimplicit-fallthrough)
if(SORVANE_WERROR)
    target_compile_options(sorvane_defaults INTERFACE -Werror)
endif()
if(SORVANE_SANITIZE)
    target_compile_options(sorvane_defaults INTERFACE -fsanitize=address,undefined -fno-omit-frame-pointer
        -fno-sanitize-recover=undefined)
    target_link_options(sorvane_defaults INTERFACE -fsanitize=address,undefined)
endif()
