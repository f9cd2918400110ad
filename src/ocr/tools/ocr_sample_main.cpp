// Makes a scanned-looking PDF to try OCR with:
//   kasanemi_ocr_sample [--dpi N] OUT.pdf < layout     pages from a layout text (see sample_pdf.h)
//   kasanemi_ocr_sample --protected USER OWNER OUT.pdf  one page that opens only with USER
//   kasanemi_ocr_sample --pageless OUT.pdf              a PDF without pages
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <iostream>
#include <iterator>
#include <string>
#include <vector>

#include "ocr/tools/sample_pdf.h"

int main(int argc, char** argv) {
  using namespace kasanemi::samples;
  const std::vector<std::string> args(argv + 1, argv + argc);
  try {
    if (args.size() == 4 && args[0] == "--protected") {
      write_protected_pdf(args[3], args[1], args[2]);
    } else if (args.size() == 2 && args[0] == "--pageless") {
      write_pageless_pdf(args[1]);
    } else if (args.size() == 1 || (args.size() == 3 && args[0] == "--dpi")) {
      const std::string layout((std::istreambuf_iterator<char>(std::cin)), std::istreambuf_iterator<char>());
      write_image_pdf(args.back(), parse_layout(layout), args.size() == 3 ? std::atof(args[1].c_str()) : 200);
    } else {
      std::fprintf(stderr, "usage: %s [--dpi N] OUT.pdf < layout | --protected USER OWNER OUT.pdf | --pageless OUT.pdf\n",
                   argv[0]);
      return 2;
    }
  } catch (const std::exception& e) {
    std::fprintf(stderr, "%s\n", e.what());
    return 1;
  }
  return 0;
}
