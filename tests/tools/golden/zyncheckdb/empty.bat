#!/bin/sh
# -------------------------------
# Konsistenzpruefung der SendJobs:
# -------------------------------

# ----------------------------------
# Konsistenzpruefung der ReceiveJobs:
# ----------------------------------

# ---------------------------------
# Konsistenzpruefung der VD-Tabelle:
# ---------------------------------

#---------------------------------
# Konsistenzpruefung der SE-Tabelle:
# ---------------------------------

# ---------------------------------
# Konsistenzpruefung der SK-Tabelle:
# ---------------------------------

# ---------------------------------
# Konsistenzpruefung der IE-Tabelle:
# ---------------------------------

# ---------------------------------
# Konsistenzpruefung der IZ-Tabelle:
# ---------------------------------

# ---------------------------------
# Konsistenzpruefung der QS-Tabelle:
# ---------------------------------
