# A clean build (as CI and a first run do one) spends most of its time parsing the same large
# Qt, JSON and test headers again for every file. A unity build compiles the libraries and the
# test programs as a few large units each, so those headers are parsed once per unit. Every
# source file then shares one unit with others: names at file scope (anonymous namespaces
# included) must differ across the files of one library or test program.
option(VARNELO_UNITY_BUILD "Compile the libraries and the test programs as a few large units" ON)
