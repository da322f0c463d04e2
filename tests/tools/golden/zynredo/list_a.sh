#!/bin/sh
# Reading entries till 2026/01/05 11:00:00 from '<LOG>'...
# List of all entries:
zynsce -d"/data/a b.txt" -uU1 -vPAY -gALPHA -sBRAVO -IA -DD -FU -TH -SN -V -YN -CN
zynredo -p -sALPHA -dBRAVO -vPAY -t"2026/01/05 10:06:00"
zynsce -d/data/c.txt -uU1 -vHELD -gALPHA -sBRAVO -IA -DD -FU -TH -SN -V -YN -CN
zynie   -f"/tmp/in \"1\".dat" -vIN -sALPHA -dBRAVO -rU -iA -oA -m0 -t"2026/01/05 09:59:00" -e0
zynie   -q -vIN -sBRAVO -dALPHA -t"2026/01/05 09:59:00"
zynsce -d/data/d.txt -uU1 -vDONE -gALPHA -sBRAVO -IA -DD -FU -TH -SN -V -YN -CN
zynredo -e -sALPHA -dBRAVO -vDONE -t"2026/01/05 10:04:00"
zynsce -d/data/e.txt -uU1 -vREL -gALPHA -sBRAVO -IA -DD -FU -T"2026/01/05 10:09:00" -SN -V -YN -CN
zynie   -f/tmp/got.dat -vGOT -sALPHA -dBRAVO -rU -iA -oA -m0 -t"2026/01/05 10:00:30" -e1
# done.
