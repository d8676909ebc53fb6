# Sourced by the bench scripts. bench_photo ROOT OUT.v makes the test image in the current folder:
# the coffee photograph enlarged to 4000 x 3000 with a fixed grain, so that it has a camera
# photograph's detail (and compresses like one) rather than a smooth enlargement's.
bench_photo() {
  vips resize "$1/samples/coffee.png" smooth.v 6.6666667 --vscale 7.5
  vips gaussnoise grain.v 4000 3000 --sigma 4 --mean 0 --seed 17
  vips bandjoin "grain.v grain.v grain.v" grain3.v
  vips add smooth.v grain3.v "$2"
}
