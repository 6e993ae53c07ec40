# Sourced by the package checks: builds the Debian package of build folder $1 with
# CPack into folder $2 and prints the package's path.
build_package() {
  local build=$1 out=$2
  # gzip: the checks read the contents, not the size, and xz on a sanitizer build is slow.
  cpack --config "$build/CPackConfig.cmake" -B "$out" -D CPACK_DEBIAN_COMPRESSION_TYPE=gzip >"$out/cpack.log" 2>&1 ||
    { cat "$out/cpack.log" >&2; echo "FAIL: cpack failed" >&2; return 1; }
  ls "$out"/*.deb
}
