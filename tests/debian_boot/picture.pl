#!/usr/bin/perl
# The monitor's screendumps (binary PPM) in the screen's 80x25 cells:
#   picture.pl check FILE: exit 0 when FILE is a whole PPM picture.
#   picture.pl alter FILE ROW COLUMN OUT: OUT is FILE with one pixel of the
#     cell at the 1-based ROW and COLUMN changed, to try the comparison on.
#   picture.pl compare BOOT... -- AGAIN...: each picture taken at boot must
#     equal one taken of the screen drawn again, pixel for pixel in the
#     80x25 cells at the top left (the VGA text mode's 9x16 cells, a
#     framebuffer console's 8x16), and the cells must hold more than a
#     blank screen; several of each, as blinking text has two pictures.
# Says which cells differ when they do.
use strict;
use warnings;

sub picture {
  my ($path) = @_;
  open my $in, '<:raw', $path or die "cannot open $path: $!\n";
  local $/;
  my $data = <$in>;
  $data =~ s/\AP6\s+(\d+)\s+(\d+)\s+255\s//s or die "$path is not a binary PPM picture\n";
  my ($width, $height) = ($1, $2);
  length($data) == $width * $height * 3 or die "$path is cut short\n";
  my $cell_width = $width == 720 ? 9 : 8;
  die "$path is smaller than 80x25 cells\n" if $width < 80 * $cell_width || $height < 400;
  return { path => $path, width => $width, height => $height, data => $data, cell_width => $cell_width };
}

# The cells' pixels, a string a cell, row by row.
sub cells {
  my ($p) = @_;
  my @cells;
  for my $row (0 .. 24) {
    for my $column (0 .. 79) {
      my $cell = '';
      for my $y (0 .. 15) {
        my $offset = (($row * 16 + $y) * $p->{width} + $column * $p->{cell_width}) * 3;
        $cell .= substr($p->{data}, $offset, $p->{cell_width} * 3);
      }
      push @cells, $cell;
    }
  }
  return \@cells;
}

my $command = shift @ARGV // '';
if ($command eq 'check') {
  picture($ARGV[0]);
  exit 0;
}
if ($command eq 'alter') {
  my ($path, $row, $column, $out) = @ARGV;
  my $p = picture($path);
  my $offset = ((($row - 1) * 16 + 7) * $p->{width} + ($column - 1) * $p->{cell_width} + 3) * 3;
  substr($p->{data}, $offset, 3) = join '', map { chr(255 - ord) } split //, substr($p->{data}, $offset, 3);
  open my $output, '>:raw', $out or die "cannot write $out: $!\n";
  print $output "P6\n$p->{width} $p->{height}\n255\n", $p->{data};
  close $output or die "cannot write $out: $!\n";
  exit 0;
}
die "usage: picture.pl check FILE | alter FILE ROW COLUMN OUT | compare BOOT... -- AGAIN...\n"
  unless $command eq 'compare';
my (@boot, @again);
my $list = \@boot;
for (@ARGV) {
  if ($_ eq '--') { $list = \@again; next }
  push @$list, picture($_);
}
die "nothing to compare\n" unless @boot && @again;
my @again_cells = map { cells($_) } @again;
my %phases;
for my $b (@boot) {
  my $cells = cells($b);
  my %colours;
  $colours{substr($b->{data}, $_ * 3, 3)} = 1 for map { $_ * 97 } 0 .. int(length($b->{data}) / 3 / 97) - 1;
  die "$b->{path} shows a blank screen\n" if keys %colours < 3;
  my ($best, $best_differ);
  for my $a (0 .. $#again) {
    my @differ = grep { $cells->[$_] ne $again_cells[$a][$_] } 0 .. 1999;
    ($best, $best_differ) = ($a, \@differ) if !defined $best || @differ < @$best_differ;
  }
  if (@$best_differ) {
    my @where = map { sprintf 'row %d column %d', int($_ / 80) + 1, $_ % 80 + 1 } @$best_differ;
    splice @where, 8 if @where > 8;
    die sprintf "%s: %d of the 2000 cells differ from the nearest picture drawn again, first %s\n",
      $b->{path} =~ s{.*/}{}r, scalar @$best_differ, join(', ', @where);
  }
  $phases{$best} = 1;
}
my $b = $boot[0];
printf "the %d pictures at boot equal the screen drawn again pixel for pixel in all 2000 cells " .
  "(%dx%d pixels of the %dx%d picture)%s\n", scalar @boot, 80 * $b->{cell_width}, 400, $b->{width},
  $b->{height}, keys %phases > 1 ? ', in both phases of the blinking greeting' : '';
