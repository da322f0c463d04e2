#!/bin/sh
# -------------------------------
# Konsistenzpruefung der SendJobs:
# -------------------------------

# Sendjob 111 inkonsistent!
#  sollte um 1767323046 von ALPHA an BRAVO als LOST versendet werden.  
# zu loeschende DB-Eintraege: SE 111 KT 111 SK 112 KT 112 ET 111 

# zyncheckdb -T SE -C 111 -d
# zyncheckdb -T KT -C 111 -d
# zyncheckdb -T SK -C 112 -d
# zyncheckdb -T KT -C 112 -d
# zyncheckdb -T ET -C 111 -d

# ----------------------------------
# Konsistenzpruefung der ReceiveJobs:
# ----------------------------------

# Receivejob 211 inkonsistent!
#/data/in/orders file.txt sollte um 1767413107 von BRAVO als ORDERS versendet werden.  
# zu loeschende DB-Eintraege: IE 211 ET 211 VD 211 

# zyncheckdb -T IE -C 211 -d
# zyncheckdb -T ET -C 211 -d
# zyncheckdb -T VD -C 211 -d

# ---------------------------------
# Konsistenzpruefung der VD-Tabelle:
# ---------------------------------

# Kein referenzierendes ET-Element für VD-Element CN= 301 in ET-Tabelle vorhanden.
# zu loeschende DB-Eintraege: VD 301 

# zyncheckdb -T VD -C 301 -d

#---------------------------------
# Konsistenzpruefung der SE-Tabelle:
# ---------------------------------

# Kein referenzierendes ET-Element für SE-Element CN= 302 in ET-Tabelle vorhanden.
# zu loeschende DB-Eintraege: SE 302 

# zyncheckdb -T SE -C 302 -d

# ---------------------------------
# Konsistenzpruefung der SK-Tabelle:
# ---------------------------------

# Kein referenzierendes ET-Element für SK-Element CN= 303 in ET-Tabelle vorhanden.
# zu loeschende DB-Eintraege: SK 303 

# zyncheckdb -T SK -C 303 -d

# ---------------------------------
# Konsistenzpruefung der IE-Tabelle:
# ---------------------------------

# Kein referenzierendes ET-Element für IE-Element CN= 304 in ET-Tabelle vorhanden.
# zu loeschende DB-Eintraege: IE 304 

# zyncheckdb -T IE -C 304 -d

# ---------------------------------
# Konsistenzpruefung der IZ-Tabelle:
# ---------------------------------

# Kein referenzierendes ET-Element für IZ-Element CN= 305 in ET-Tabelle vorhanden.
# zu loeschende DB-Eintraege: IZ 305 

# zyncheckdb -T IZ -C 305 -d

# ---------------------------------
# Konsistenzpruefung der QS-Tabelle:
# ---------------------------------

# Kein referenzierendes KT-Element für QS-Element CN= 306 in KT-Tabelle vorhanden.
# zu loeschende DB-Eintraege: QS 306 

# zyncheckdb -T QS -C 306 -d
